#!/usr/bin/python3
"""msi-settle.py PACKAGE.msi PACKAGE_CODE EPOCH

Makes an MSI that wixl wrote reproducible: wixl stamps the summary information with
the time of the build and a random package code (the revision number). This sets the
package code to PACKAGE_CODE ({...}, 38 characters, as wixl's) and the creation and
last-saved times to EPOCH (seconds since 1970), in place: the stream keeps its size,
so nothing else in the file moves. Uses olefile (Debian python3-olefile).
"""
import struct
import sys

import olefile

STREAM = "\x05SummaryInformation"
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64


def fail(message):
    sys.exit(f"msi-settle: {sys.argv[1]}: {message}")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: msi-settle.py PACKAGE.msi PACKAGE_CODE EPOCH")
    path, code, epoch = sys.argv[1], sys.argv[2].encode("ascii"), int(sys.argv[3])
    if len(code) != 38 or not (code.startswith(b"{") and code.endswith(b"}")):
        fail(f"the package code must be {{GUID}}, not {sys.argv[2]}")
    # FILETIME: 100-ns steps since 1601.
    filetime = struct.pack("<Q", (epoch + 11644473600) * 10_000_000)

    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream(STREAM).read())
    # The property set header (28 bytes), then the first section's FMTID and offset.
    (section,) = struct.unpack_from("<I", data, 44)
    _, count = struct.unpack_from("<II", data, section)
    seen = set()
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        at = section + offset
        (vt,) = struct.unpack_from("<I", data, at)
        if pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and vt == VT_FILETIME:
            data[at + 4:at + 12] = filetime
            seen.add(pid)
        elif pid == PID_REVNUMBER and vt == VT_LPSTR:
            (length,) = struct.unpack_from("<I", data, at + 4)
            # 38 characters and the NUL.
            if length != len(code) + 1:
                fail(f"the revision number holds {length} bytes, not a {{GUID}}")
            data[at + 8:at + 8 + len(code)] = code
            seen.add(pid)
    missing = {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM} - seen
    if missing:
        fail(f"the summary information lacks the properties {sorted(missing)}")
    ole.write_stream(STREAM, bytes(data))
    ole.close()


if __name__ == "__main__":
    main()

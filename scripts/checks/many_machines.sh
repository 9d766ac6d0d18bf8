#!/usr/bin/env bash
# The README's recipes for converting a library on many machines, run for real on
# this one with the native build's qsx:
#   - GNU parallel with four local "hosts" (--sshlogin 4/:), one --shard each, and a
#     --joblog, gives an output tree identical to a single run; the job log shows
#     four shards that succeeded (exit status 3, a file that cannot be converted,
#     counts as done), and a rerun with --resume-failed does nothing more;
#   - the xargs one-liner gives the same tree;
#   - NUL-separated slices of find's list through --pipe convert each file once into
#     the tree a single run gives;
#   - --json output parses with python3, one object a line, and its summary's counts
#     match the file lines, odd names (not UTF-8, control characters) included;
#   - the README's list recipe (NUL-separated slices of find's list through --pipe),
#     its Slurm job array and its rerun of the tasks that did not finish, each taken
#     from the README itself, on a copy of the library with .WAV files and one long
#     file added: the list and the four tasks give the single run's tree; the Slurm
#     cluster is one of this machine (slurmctld, slurmd and munged started here, on
#     free ports, every file of theirs in the scratch folder, all stopped at the end
#     whatever happens), a task stopped with scancel leaves only complete outputs, and
#     the rerun completes the tree;
#   - the README's Kubernetes Job, which nothing here runs, parses as YAML and runs
#     the Slurm task's command line with its index.
# The library: 2000 small WAV files in 40 folders, some with odd names, and one A-law
# file that cannot be converted. Without slurm-wlm and munge the check fails.
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
qsx=${QSX:-$repo/build/native/bin/qsx}
# Files ending in .qsx below a folder (names may hold newlines).
qsx_files() { find "$1" -name '*.qsx' -print0 | tr -cd '\0' | wc -c; }
say() { printf 'many_machines: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

[ -x "$qsx" ] || fail "$qsx not built (run the native build first)"
command -v parallel >/dev/null || fail "GNU parallel missing (scripts/setup.sh installs it)"
command -v python3 >/dev/null || fail "python3 missing"
python3 -c 'import yaml' 2>/dev/null || fail "python3-yaml missing (scripts/setup.sh installs it)"
for tool in slurmctld slurmd sbatch squeue scancel scontrol sinfo munged; do
  command -v "$tool" >/dev/null ||
    fail "$tool missing: the README's Slurm recipe cannot be run here (scripts/setup.sh installs slurm-wlm and munge)"
done

# The Slurm cluster of one machine: munged, slurmctld and slurmd of this check, their
# key, configuration, sockets, state, spool and logs in $cluster, TCP ports that were
# free a moment before. cluster_stop ends every job and daemon, also from the EXIT trap.
cluster=
cluster_pids=()
cluster_started=()
cluster_ports=()
cluster_logs() {
  local log
  for log in "$cluster"/log/*; do
    [ -f "$log" ] && { printf -- '--- %s\n' "${log##*/}"; tail -n 15 "$log"; }
  done
}
# cluster_wait WHAT CONDITION: polls CONDITION (eval'd) until it holds; fails naming
# WHAT when a daemon ends meanwhile, or after five minutes (a bound on a hang only:
# nothing here is timed).
cluster_wait() {
  local limit=$((SECONDS + 300))
  local pid
  until eval "$2"; do
    [ "$SECONDS" -lt "$limit" ] || { cluster_logs; fail "waited five minutes for $1"; }
    for pid in "${cluster_pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || { cluster_logs; fail "a daemon of the cluster ended while waiting for $1"; }
    done
    sleep 0.2
  done
}
cluster_wait_job() {
  local out
  cluster_job=$1
  cluster_wait "job $1 to end" \
    'out=$(squeue -h -j "$cluster_job" -o %i 2>&1) || { cluster_logs; fail "squeue: $out"; }; [ -z "$out" ]'
}
# What the system keeps of munge and Slurm, which the check must leave as it was.
system_files() { find /etc/munge /etc/slurm /etc/slurm-llnl /run/munge /run/slurm -printf '%p %s %T@\n' 2>/dev/null | sort; }
cluster_start() {
  cluster=$work/slurm
  system_before=$(system_files)
  # munged wants every folder down to its socket open to all, and its key private.
  chmod 755 "$work" && mkdir -p "$cluster"/{key,run,state,spool,log} && chmod 700 "$cluster/key" &&
    head -c 1024 /dev/urandom >"$cluster/key/munge.key" && chmod 600 "$cluster/key/munge.key" ||
    fail "the cluster's folder"
  munged --foreground --socket="$cluster/run/munge.socket" --key-file="$cluster/key/munge.key" \
    --log-file="$cluster/log/munged.log" --pid-file="$cluster/run/munged.pid" \
    --seed-file="$cluster/run/munged.seed" >"$cluster/log/munged.out" 2>&1 &
  cluster_pids+=($!)
  cluster_started+=($!)
  cluster_wait "munged's socket" '[ -S "$cluster/run/munge.socket" ] || ! kill -0 "${cluster_pids[0]}" 2>/dev/null'
  [ -S "$cluster/run/munge.socket" ] || { cluster_logs; fail "munged did not start"; }
  read -r -a cluster_ports < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))') || fail "finding two free ports"
  # One node of 32 processors whatever the machine has (config_overrides), so the
  # README's --cpus-per-task=8 fits four tasks at once.
  cat >"$cluster/slurm.conf" <<CONF
ClusterName=qsxcheck
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=${cluster_ports[0]}
SlurmdPort=${cluster_ports[1]}
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster/run/munge.socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/run/slurmctld.pid
SlurmdPidFile=$cluster/run/slurmd.pid
PlugStackConfig=$cluster/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
KillWait=5
NodeName=qsxnode NodeAddr=127.0.0.1 CPUs=32 State=UNKNOWN
PartitionName=check Nodes=qsxnode Default=YES MaxTime=INFINITE State=UP
CONF
  : >"$cluster/plugstack.conf"
  export SLURM_CONF=$cluster/slurm.conf
  slurmctld -D -f "$SLURM_CONF" >"$cluster/log/slurmctld.log" 2>&1 &
  cluster_pids+=($!)
  slurmd -D -f "$SLURM_CONF" -N qsxnode >"$cluster/log/slurmd.log" 2>&1 &
  cluster_pids+=($!)
  cluster_started+=("${cluster_pids[@]:1}")
  cluster_wait "the node to be idle" '[ "$(sinfo -h -n qsxnode -o %T 2>/dev/null)" = idle ]'
}
cluster_stop() {
  local pid i
  if [ "${#cluster_pids[@]}" -ge 3 ]; then
    # Every job of this cluster is ours.
    scancel --full --quiet --user="$(id -un)" 2>/dev/null
    for i in $(seq 100); do [ -z "$(squeue -h -o %A 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  for pid in $(printf '%s\n' "${cluster_pids[@]}" | tac); do
    kill "$pid" 2>/dev/null
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  cluster_pids=()
}
# After cluster_stop: none of the daemons, nor a process running in the scratch folder
# or naming it (a job's script), is left; the ports are free; the system's munge and
# Slurm files are as they were.
cluster_check_gone() {
  local pid
  for pid in "${cluster_started[@]}"; do
    kill -0 "$pid" 2>/dev/null && fail "process $pid of the cluster still runs"
  done
  python3 - "$work" $$ "${cluster_ports[@]}" <<'PY' || fail "the cluster left something behind"
import os, socket, sys
work, me, ports = sys.argv[1], sys.argv[2], map(int, sys.argv[3:])
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        cwd = os.readlink("/proc/%s/cwd" % pid)
        args = open("/proc/%s/cmdline" % pid, "rb").read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        continue
    if pid not in (me, str(os.getpid())) and (cwd == work or cwd.startswith(work + "/") or work in args):
        sys.exit("process %s still runs in or names the scratch folder: %s" % (pid, args))
for port in ports:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError as e:
        sys.exit("port %d still in use: %s" % (port, e))
PY
  [ "$(system_files)" = "$system_before" ] || fail "the system's munge or Slurm files changed"
}
work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-many.XXXXXX")
cd "$work" || exit 1
trap 'cluster_stop; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# Compares two output trees: "same A B" holds when B has exactly A's files with the
# same bytes; "part A B" when B holds only files of A, with their bytes, and not all.
cat >tree.py <<'PY'
import os, sys
def files(top):
    found = {}
    for folder, _, names in os.walk(os.fsencode(top)):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, os.fsencode(top))] = open(path, "rb").read()
    return found
mode, a, b = sys.argv[1:]
want, have = files(a), files(b)
extra = sorted(p for p in have if p not in want or have[p] != want[p])
missing = sorted(p for p in want if p not in have)
for p in extra[:5]:
    print("  %r: %s" % (p, "differs" if p in want else "not in " + a))
if mode == "same":
    for p in missing[:5]:
        print("  %r: missing" % p)
    sys.exit(1 if extra or missing else 0)
if not missing:
    print("  nothing is missing")
sys.exit(1 if extra or not missing else 0)
PY


python3 - <<'PY' || fail "making the library"
import math, os, struct
def wav(path, n, f):
    data = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * f * i / 22050)) + (i * 7919 % 301) - 150)
                    for i in range(n))
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16)
    with open(path, "wb") as out:
        out.write(head + b"data" + struct.pack("<I", len(data)) + data)
odd = [b"with space", b"-dash", b"tab\tname", b"new\nline", b"b\xe4d", "ünï".encode()]
for d in range(40):
    folder = os.path.join(b"library", ("shelf%02d" % d).encode())
    os.makedirs(folder, exist_ok=True)
    for f in range(50):
        name = odd[f] if f < len(odd) else b"take%02d" % f
        wav(os.path.join(folder, name + b".wav"), 200 + (d * 50 + f) % 97, 200 + d * 3 + f)
fmt = struct.pack("<IHHIIHH", 16, 6, 1, 8000, 8000, 1, 8)
with open("library/shelf07/phone.wav", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 36 + 100) + b"WAVEfmt " + fmt + b"data" + struct.pack("<I", 100) + b"\xd5" * 100)
os.makedirs("flat", exist_ok=True)
for f in range(300):
    wav("flat/clip%03d.wav" % f, 150, 300 + f)
PY

"$qsx" convert -q -o single library 2>/dev/null
[ $? -eq 3 ] || fail "the single run did not end with status 3 (only a file that cannot be converted failed)"
count=$(qsx_files single)
[ "$count" -eq 2000 ] || fail "the single run wrote $count files, not 2000"

# The README's GNU parallel recipe, with four local job slots for four hosts.
seq 1 4 | parallel --sshlogin 4/: --joblog shards.log \
    "'$qsx' convert -q --skip-existing --shard {}/4 -o '$work/parallel' '$work/library' 2>/dev/null || [ \$? -eq 3 ]" ||
  fail "parallel: a shard failed (job log: $(cat shards.log))"
diff -r single parallel >/dev/null || fail "four shards under GNU parallel differ from a single run"
ok=$(awk 'NR > 1 && $7 == 0' shards.log | wc -l)
[ "$ok" -eq 4 ] || fail "the job log does not show four shards that succeeded: $(cat shards.log)"
seq 1 4 | parallel --sshlogin 4/: --joblog shards.log --resume-failed \
    "'$qsx' convert -q --skip-existing --shard {}/4 -o '$work/parallel' '$work/library' 2>/dev/null || [ \$? -eq 3 ]" ||
  fail "parallel --resume-failed"
[ "$(awk 'NR > 1' shards.log | wc -l)" -eq 4 ] || fail "--resume-failed ran shards that had succeeded"

# The xargs one-liner.
seq 1 4 | xargs -P 4 -I{} sh -c '"$0" convert -q --skip-existing --shard {}/4 -o xargs library 2>/dev/null || [ $? -eq 3 ]' "$qsx" ||
  fail "xargs: a shard failed"
diff -r single xargs >/dev/null || fail "four shards under xargs differ from a single run"

# Slices of a NUL-separated list: a list keeps its folders below -o, so any tree.
find flat library/shelf0[0-3] -name '*.wav' ! -name phone.wav -print0 |
  parallel -0 --pipe --recend '\0' -N 50 "$qsx" convert -q -0 --files-from - -o list-out ||
  fail "list slices under GNU parallel"
[ "$(qsx_files list-out)" -eq 500 ] || fail "list slices did not convert the 500 listed files"
"$qsx" convert -q -o list-single flat && "$qsx" convert -q -o list-single/library library/shelf0[0-3] ||
  fail "the single runs of the listed folders"
diff -r list-out list-single >/dev/null || fail "list slices give another tree than single runs"

# --json parsed back by python3.
"$qsx" convert --json -o json library flat/clip000.wav missing.wav >events.ndjson 2>/dev/null
status=$?
python3 - "$status" <<'PY' || fail "--json output"
import json, sys
status = int(sys.argv[1])
events = [json.loads(line) for line in open("events.ndjson", encoding="utf-8")]
files = [e for e in events if e["type"] == "file"]
summary = events[-1]
assert summary["type"] == "summary", summary
for key in ("converted", "failed", "skipped"):
    assert summary[key] == sum(1 for e in files if e["status"] == key), key
assert summary["files"] == len(files) == 2003, len(files)
assert summary["converted"] == 2001 and summary["failed"] == 2, summary
assert summary["exit_status"] == status == 1, (summary["exit_status"], status)
sources = {e["source"] for e in files}
assert "library/shelf00/tab\tname.wav" in sources and "library/shelf00/new\nline.wav" in sources
assert "library/shelf00/b\ufffdd.wav" in sources, "a name that is not UTF-8"
PY

# --- The README's list recipe, Slurm job array and Kubernetes Job ------------------
# Each recipe is taken from the README (the indented block holding its mark), with
# /srv/sound turned into this check's sound folder and qsx found on PATH, so the text a
# user copies is the text that runs here.
mkdir -p bin && ln -s "$qsx" bin/qsx || fail "bin/qsx"
PATH=$work/bin:$PATH
mkdir -p recipes sound
python3 - "$repo/README.md" "$work/sound" <<'PY' || fail "taking the recipes from the README"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"(?:^ {4}.*\n|^\n(?= {4}))+", text, re.M)
blocks = ["\n".join(line[4:] for line in b.strip("\n").split("\n")) + "\n" for b in blocks]
marks = {"list.sh": "--files-from - -o qsx", "convert.sh": "#SBATCH", "rerun.sh": "sbatch --array=",
         "job.yaml": "kind: Job"}
for name, mark in marks.items():
    found = [b for b in blocks if mark in b]
    assert len(found) == 1, "%d blocks of the README hold %r" % (len(found), mark)
    open("recipes/" + name + ".readme", "w").write(found[0])
    open("recipes/" + name, "w").write(found[0].replace("/srv/sound", sys.argv[2]))
PY

# The Kubernetes Job runs the Slurm task's command line, the completion index plus one
# for the task's index and its completions for the array's size, events in the same
# folder; the array's size is the one the rerun passes on.
python3 - <<'PY' || fail "the README's Kubernetes Job"
import re, yaml
job = yaml.safe_load(open("recipes/job.yaml.readme"))
def body_of(obj):
    # A Kubernetes object or template: its body is the one key beside its names.
    rest = [v for k, v in obj.items() if k not in ("apiVersion", "kind", "metadata")]
    assert len(rest) == 1, obj
    return rest[0]
body = body_of(job)
assert job["kind"] == "Job" and body["completionMode"] == "Indexed", job
n = body["completions"]
assert body["parallelism"] == n, body
container, = body_of(body["template"])["containers"]
assert container["workingDir"] == "/srv/sound", container
sh, dash_c, k8s_line = container["command"]
assert (sh, dash_c) == ("sh", "-c"), container["command"]
script = open("recipes/convert.sh.readme").read()
slurm_line = " ".join(re.sub(r"\\\n", " ", script).split("\n")[-2].split())
assert slurm_line.startswith("qsx convert "), slurm_line
assert re.search(r"^#SBATCH --array=1-%d " % n, script, re.M), "the array is not of %d tasks like the Job" % n
expected = (slurm_line.replace("$SLURM_ARRAY_TASK_ID", "$((JOB_COMPLETION_INDEX + 1))")
            .replace("${SHARDS:-$SLURM_ARRAY_TASK_COUNT}", str(n)))
assert expected != slurm_line and " ".join(k8s_line.split()) == expected, (k8s_line, expected)
rerun = open("recipes/rerun.sh.readme").read()
assert "for i in %s; do" % " ".join(map(str, range(1, n + 1))) in rerun and "SHARDS=%d " % n in rerun, rerun
PY

# The sound folder: the library, with .WAV files beside .wav ones (the folder walk
# takes both, and find -name '*.wav' would leave them out) and one long file, which a
# task is stopped in the middle of.
cp -a library sound/wav || fail "copying the library"
python3 - <<'PY' || fail "making the .WAV and long files"
import math, os, struct
def wav(path, data, channels=1):
    fmt = struct.pack("<IHHIIHH", 16, 1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + fmt + b"data" + struct.pack("<I", len(data)) + data)
def tone(n, f, channels=1):
    return b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * f * (i // channels) / 44100)) + (i * 7919 % 301) - 150)
                    for i in range(n * channels))
os.makedirs("sound/wav/UPPER", exist_ok=True)
for f in range(30):
    wav("sound/wav/UPPER/Take%02d.WAV" % f, tone(300 + f, 500 + f))
for f in range(5):
    wav("sound/wav/shelf01/Loud%02d.WAV" % f, tone(250, 700 + f))
# A minute of stereo: seconds of encoding, long enough to stop a task in the middle.
os.makedirs("sound/wav/long", exist_ok=True)
wav("sound/wav/long/long.wav", tone(44100, 220, 2) * 60, 2)
PY
(cd sound && qsx convert -q --json -o single wav >single.ndjson 2>/dev/null)
[ $? -eq 3 ] || fail "the single run of the sound folder did not end with status 3"
expected_files=$(qsx_files sound/single)
[ "$expected_files" -eq 2036 ] || fail "the single run of the sound folder wrote $expected_files files, not 2036"

# The README's list recipe on the sound folder.
sh recipes/list.sh 2>list.err || fail "the README's list recipe: $(cat list.err)"
python3 tree.py same sound/single sound/qsx || fail "the README's list recipe gives another tree than a single run"
rm -rf sound/qsx

# A Slurm cluster of this machine, the README's job array submitted from the sound
# folder as the README says.
cluster_start
cp recipes/convert.sh sound/ || exit 1
cd sound || exit 1
job=$(sbatch --parsable convert.sh 2>&1) || fail "sbatch: $job"
job=${job%%;*}
cluster_wait_job "$job"
states=$(squeue -h -t all -j "$job" -o '%K %T' | sort -n | tr '\n' ' ')
[ "$states" = "1 COMPLETED 2 COMPLETED 3 COMPLETED 4 COMPLETED " ] || fail "the job array's tasks ended as: $states"
cd "$work" || exit 1
python3 tree.py same sound/single sound/qsx || fail "the four Slurm tasks give another tree than a single run"
python3 - <<'PY' || fail "the Slurm tasks' events"
import json
single = [json.loads(line) for line in open("sound/single.ndjson", encoding="utf-8")][-1]
total = 0
for i in range(1, 5):
    events = [json.loads(line) for line in open("sound/events-%d.ndjson" % i, encoding="utf-8")]
    summary = events[-1]
    assert summary["type"] == "summary" and summary["shard"] == "%d/4" % i, summary
    assert summary["converted"] == sum(1 for e in events if e["type"] == "file" and e["status"] == "converted"), i
    total += summary["converted"]
assert total == single["converted"] == 2036, (total, single["converted"])
PY
[ "$(ls sound/slurm-"$job"_*.out | wc -l)" -eq 4 ] || fail "the tasks' slurm-${job}_I.out files are not in the sound folder"

# Stopping a task: the one that holds the long file runs again with its outputs
# removed and is cancelled while that file is being written. What it leaves is only
# complete outputs, and the README's rerun of the tasks that did not finish completes
# the tree.
task=$(python3 - <<'PY'
import json, os
for i in range(1, 5):
    events = [json.loads(line) for line in open("sound/events-%d.ndjson" % i, encoding="utf-8")]
    mine = [e for e in events if e["type"] == "file" and e["status"] == "converted"]
    if any(e["source"].endswith("/long/long.wav") for e in mine):
        for e in mine:
            # A name that is not UTF-8 comes back with U+FFFD for its bad bytes.
            if "\ufffd" not in e["output"]:
                os.remove(os.path.join("sound", e["output"]))
        print(i)
PY
)
case $task in [1-4]) ;; *) fail "no task converted the long file ($task)" ;; esac
cd sound || exit 1
job=$(sbatch --parsable --array="$task" --export=ALL,SHARDS=4 convert.sh 2>&1) || fail "sbatch: $job"
job=${job%%;*}
# The long file's temporary, whatever its name, shows that the task is in the middle
# of it (long.qsx itself appears only when complete).
cluster_wait "the task's temporary beside long.qsx" \
  '[ -n "$(ls -A qsx/wav/long 2>/dev/null)" ] || [ -z "$(squeue -h -j "$job" -o %i)" ]'
scancel "$job" || fail "scancel $job"
cluster_wait_job "$job"
state=$(squeue -h -t all -j "$job" -o %T)
[ "$state" = CANCELLED ] || fail "the task stopped with scancel ended as $state"
tail -n 1 "events-$task.ndjson" | grep -q '"exit_status"' && fail "the cancelled task's events end with a summary"
cd "$work" || exit 1
python3 tree.py part sound/single sound/qsx || fail "the cancelled task left something other than complete outputs"
cd sound || exit 1
rerun=$(sh -x ../recipes/rerun.sh 2>&1) || fail "the README's rerun: $rerun"
job=$(printf '%s\n' "$rerun" | sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p')
[ -n "$job" ] || fail "the README's rerun submitted nothing: $rerun"
printf '%s\n' "$rerun" | grep -q -- "--array=$task " || fail "the README's rerun did not submit task $task alone: $rerun"
cluster_wait_job "$job"
cd "$work" || exit 1
python3 tree.py same sound/single sound/qsx || fail "the rerun after scancel did not complete the tree"
tail -n 1 "sound/events-$task.ndjson" | grep -q '"exit_status":[03][,}]' || fail "the rerun task's events do not end with its summary"
cluster_stop
cluster_check_gone

say "GNU parallel (4 local slots), xargs, the list recipe and a Slurm job array give the single run's tree; --json parses"

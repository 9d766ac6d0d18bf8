// The QSX file: its header, the reading of source headers, one file's conversion
// and the payload reader.
#pragma once

#include "convert.h"
#include "packedheader.h"
#include "payloadreader.h"
#include "wavheader.h"

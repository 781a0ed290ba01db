#pragma once
// The default skin's files (skins/default), compiled into the project tool, which writes them
// into every project it builds.

#include "panel/SkinRecordWriter.h"

SkinFiles DefaultSkinFiles();

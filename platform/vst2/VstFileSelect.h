#pragma once
// The record of audioMasterOpenFileSelector and audioMasterCloseFileSelector: a plug-in asks
// its host for a file (or folder) and reads the choice back from the same record.

#include <cstdint>

struct VstFileType {
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};

enum VstFileSelectCommand : int32_t {
    kVstFileLoad = 0,
    kVstFileSave = 1,
    kVstMultipleFilesLoad = 2,
    kVstDirectorySelect = 3,
};

struct VstFileSelect {
    int32_t command;      // VstFileSelectCommand
    int32_t type;         // 0: files
    int32_t macCreator;
    int32_t nbFileTypes;
    VstFileType* fileTypes;
    char title[1024];
    char* initialPath;
    // The chosen path. Null: the host allocates it, and frees it on
    // audioMasterCloseFileSelector; otherwise the plug-in's buffer of sizeReturnPath bytes.
    char* returnPath;
    int32_t sizeReturnPath;
    char** returnMultiplePaths;  // kVstMultipleFilesLoad: allocated by the host
    int32_t nbReturnPath;
    intptr_t reserved;  // the host's own
    char future[116];
};

/*
 * Defines the folder strings the header declares; they stay empty until start-up fills them.
 */
#include "ZelConfig/ProgramFolders.h"

std::wstring g_exeDir;
std::wstring g_dataRoot;
std::wstring g_dumpDir;

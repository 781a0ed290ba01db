/*
 * Each thread counts its own nested guards, starting from zero.
 */
#include "document/parent_walk_guard.h"

thread_local int parent_walk_guard::depth_ = 0;

/*
 * Supplies the archive class definition that lets records create FakeModule objects.
 */
#include "param_fakes.h"

TL_IMPLEMENT_SERIAL(FakeModule, CObject, 1, false)

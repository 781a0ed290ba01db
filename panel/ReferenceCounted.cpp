#include "panel/ReferenceCounted.h"

int ReferenceCounted::Release() {
    const int left = --reference_count_;
    if (left <= 0) delete this;  // the virtual destructor finds the whole object
    return left;
}

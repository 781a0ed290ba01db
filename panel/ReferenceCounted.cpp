#include "panel/ReferenceCounted.h"

int ReferenceCounted::Release() {
    // The holder that lets go last sees every other holder's writes before deleting.
    const int left = reference_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left <= 0) delete this;  // the virtual destructor finds the whole object
    return left;
}

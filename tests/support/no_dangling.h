// GCC 13 and later warn (-Wdangling-reference) where a reference is bound to
// the result of a call that was given a temporary, as when an entry of a
// table that lives for the whole run is looked up by a temporary name.
// QF_NO_DANGLING on such a function says its result never refers to its
// arguments.
#pragma once

#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::no_dangling)
#define QF_NO_DANGLING [[gnu::no_dangling]]
#endif
#endif
#ifndef QF_NO_DANGLING
#define QF_NO_DANGLING
#endif

// SPDX-License-Identifier: MIT
// DXGICAPTURE_DCHECK(condition): states an invariant the code relies on, and checks it where the
// engine is tested. In the host builds with checks (every host build but the optimised one of the
// benchmarks: the sanitizer builds and the fuzzer's), a condition that is false prints
//   file:line: DXGICAPTURE_DCHECK(condition) failed
// to stderr and aborts the process. Elsewhere (the DLL of the Windows builds, the benchmarks'
// build) it is empty: the condition is compiled, so it stays valid code, but never evaluated,
// so it must have no effect the code depends on. For what must hold in the DLL too, test and
// answer a failure instead.
#ifndef DXGICAPTURE_CHECK_H
#define DXGICAPTURE_CHECK_H

#if defined(DXGICAPTURE_DCHECKS) && DXGICAPTURE_DCHECKS

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void DxgiCaptureDcheckFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: DXGICAPTURE_DCHECK(%s) failed\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define DXGICAPTURE_DCHECK(condition) \
    ((condition) ? static_cast<void>(0) : DxgiCaptureDcheckFailed(__FILE__, __LINE__, #condition))

#else

#define DXGICAPTURE_DCHECK(condition) static_cast<void>(sizeof(!(condition)))

#endif

#endif

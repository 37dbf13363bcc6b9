// The group "environment" of the test host (test_host_env.cpp).
#ifndef TEST_HOST_ENV_H
#define TEST_HOST_ENV_H

typedef void (*PfnCheck)(bool bOk, const char* pszGroup, const char* pszCase, const char* pszWhat);

// Loads and corrects under each floating-point environment that a host may
// leave behind (SSE rounding modes, flush to zero, denormals are zero,
// unmasked exceptions; on 32-bit x86 the x87 unit at 24-bit precision and
// with chop): the documented worked examples give their documented points, a
// broad table gives the points of the default environment, and afterwards
// the host's settings are as it left them. Reports each check to pfnCheck.
void RunEnvironment(PfnCheck pfnCheck);

#endif

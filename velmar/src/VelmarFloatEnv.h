// CFloatEnvGuard: the floating-point environment in which the library's
// results are defined, for the span of one call into the library.
//
// The results are specified bit for bit for round to nearest (ties to even)
// with subnormal operands and results kept. A host may leave anything else
// behind: SSE rounding toward zero (_controlfp(_RC_CHOP, _MCW_RC)), upward or
// downward, flush to zero and denormals are zero from a media library, and
// on 32-bit x86 an x87 precision of 24 bits (Direct3D 9's default) or x87
// chop, which reach the results wherever a C runtime routine computes on the
// x87 unit. So each entry point of the library holds a guard.
//
// Header-only, with compiler intrinsics and inline assembly: the library is
// also built where no C++ standard library exists (the MSVC-ABI build).
#ifndef VELMAR_FLOAT_ENV_H
#define VELMAR_FLOAT_ENV_H

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  define VELMAR_FLOAT_ENV_SSE 1
#  include <xmmintrin.h>
#  if defined(__i386__) || defined(_M_IX86)
#    define VELMAR_FLOAT_ENV_X87 1
#  endif
#else
// Elsewhere the rounding direction is what the C headers let a program set.
#  include <fenv.h>
#endif

namespace velmar
{

#if defined(VELMAR_FLOAT_ENV_SSE)

// MXCSR: flags in bits 0-5 (sticky, left to whoever reads them), denormals
// are zero in bit 6, the six exception masks in bits 7-12, the rounding
// control in bits 13-14 and flush to zero in bit 15.
const unsigned kMxcsrFlags = 0x003Fu;
const unsigned kMxcsrControl = 0xFFC0u;
// All exceptions masked, round to nearest, no DAZ, no FTZ.
const unsigned kMxcsrDefined = 0x1F80u;

#endif

#if defined(VELMAR_FLOAT_ENV_X87)

// The x87 control word: exception masks in bits 0-5, precision control in
// bits 8-9, rounding control in bits 10-11 (bit 12, infinity control, does
// nothing since the 80387).
const unsigned short kX87Control = 0x0F3Fu;
const unsigned short kX87ExceptionMasks = 0x003Fu;
// All exceptions masked, 53-bit precision, round to nearest.
const unsigned short kX87Defined = 0x023Fu;

inline unsigned short ReadX87ControlWord()
{
    unsigned short nWord = 0;
#  if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("fnstcw %0" : "=m"(nWord) : : "memory");
#  else
    __asm fnstcw nWord
#  endif
    return nWord;
}

inline void WriteX87ControlWord(unsigned short nWord)
{
#  if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("fldcw %0" : : "m"(nWord) : "memory");
#  else
    __asm fldcw nWord
#  endif
}

// Clears the x87 exception flags. A flag raised while the exceptions were
// masked would otherwise trap at the host's next x87 instruction once the
// host's control word unmasks it again.
inline void ClearX87Exceptions()
{
#  if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("fnclex" : : : "memory");
#  else
    __asm fnclex
#  endif
}

#endif

// Construction switches to the defined environment where the host's
// differs; destruction (also while an exception leaves the call) restores
// the host's. The usual case, a host that already computes in the defined
// environment, costs reading the control registers and writes nothing.
// Flags raised during the call stay raised for the host.
//
// With clang-cl on 32-bit x86, keep a guard out of a function that catches
// the exceptions its own scope throws: there clang 14 gave the catch object
// the stack slot of a value the guard's destructor stores while the
// exception unwinds (seen in the test host). Hold the guard in a function
// that the try block calls.
class CFloatEnvGuard
{
public:
    CFloatEnvGuard()
    {
#if defined(VELMAR_FLOAT_ENV_SSE)
        m_nHostMxcsr = _mm_getcsr();
        m_bMxcsrChanged = (m_nHostMxcsr & kMxcsrControl) != kMxcsrDefined;
        if (m_bMxcsrChanged)
            _mm_setcsr((m_nHostMxcsr & kMxcsrFlags) | kMxcsrDefined);
#else
        m_nHostRounding = fegetround();
        m_bRoundingChanged = m_nHostRounding != FE_TONEAREST;
        if (m_bRoundingChanged)
            fesetround(FE_TONEAREST);
#endif
#if defined(VELMAR_FLOAT_ENV_X87)
        m_nHostX87 = ReadX87ControlWord();
        m_bX87Changed = (m_nHostX87 & kX87Control) != kX87Defined;
        if (m_bX87Changed)
            WriteX87ControlWord(static_cast<unsigned short>((m_nHostX87 & ~kX87Control) | kX87Defined));
#endif
    }

    ~CFloatEnvGuard()
    {
#if defined(VELMAR_FLOAT_ENV_X87)
        if (m_bX87Changed)
        {
            if ((m_nHostX87 & kX87ExceptionMasks) != kX87ExceptionMasks)
                ClearX87Exceptions();
            WriteX87ControlWord(m_nHostX87);
        }
#endif
#if defined(VELMAR_FLOAT_ENV_SSE)
        // SSE raises an unmasked exception at the instruction that meets it,
        // never from a flag already set: the flags can stay.
        if (m_bMxcsrChanged)
            _mm_setcsr((m_nHostMxcsr & kMxcsrControl) | (_mm_getcsr() & kMxcsrFlags));
#else
        if (m_bRoundingChanged)
            fesetround(m_nHostRounding);
#endif
    }

private:
    CFloatEnvGuard(const CFloatEnvGuard&);
    CFloatEnvGuard& operator=(const CFloatEnvGuard&);

#if defined(VELMAR_FLOAT_ENV_SSE)
    unsigned m_nHostMxcsr;
    bool m_bMxcsrChanged;
#else
    int m_nHostRounding;
    bool m_bRoundingChanged;
#endif
#if defined(VELMAR_FLOAT_ENV_X87)
    unsigned short m_nHostX87;
    bool m_bX87Changed;
#endif
};

} // namespace velmar

#endif

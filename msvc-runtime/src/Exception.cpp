#include <new>

std::exception::~exception() noexcept
{
}

const char* std::exception::what() const noexcept
{
    return m_pszWhat != nullptr ? m_pszWhat : "Unknown exception";
}

std::bad_alloc::~bad_alloc() noexcept
{
}

const std::nothrow_t std::nothrow{};

namespace
{

void TypeInfoDestructor()
{
}

typedef void (*PFNVIRTUAL)();

} // namespace

// Every type descriptor that the compiler emits for a thrown type (and for
// RTTI) points to the vftable of type_info, which Microsoft's runtime defines.
// Exceptions are matched by the descriptors' names and nothing calls through
// this vftable, so each image carries a stand-in of its own.
extern "C" const PFNVIRTUAL g_apfnTypeInfoVftable[1] __asm__("??_7type_info@@6B@") = {
    &TypeInfoDestructor};

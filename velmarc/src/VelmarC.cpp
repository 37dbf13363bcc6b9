// The C interface's entry points. Each one that allocates catches whatever
// the library's sources throw (only std::bad_alloc) and turns it into a
// status. Each one that computes in floating point holds the library's
// floating-point guard, so that the host's settings change no result:
// directly, or through CoordCorrect and CorrectArray, which hold their own;
// the others compute nothing in floating point.
#include "velmarc.h"

#include "Analysis.h"
#include "ExactMaps.h"
#include "FitBridge.h"
#include "Inverse.h"
#include "LoadReport.h"
#include "Maps.h"
#include "Orvane.h"
#include "OrvanePrivate.h"
#include "Velmar.h"
#include "VelmarArray.h"
#include "VelmarCore.h"
#include "VelmarFloatEnv.h"
#include "VelmarPrivate.h"

#include <math.h>
#include <stdio.h>
#include <string.h>


#ifndef VELMARC_VERSION
#  error "VELMARC_VERSION is set by the build"
#endif

// Owns both objects. velmar_create sets the two pointers before the host sees the handle, and
// later calls replace them only with finished objects, so m_pVelmar is never null either. After a
// refused strict load the two differ on purpose: the report describes the refused file, while
// m_pVelmar still holds the configuration from before.
struct velmar_handle
{
    CVelmar* m_pVelmar;
    velmar::CLoadReport* m_pReport; // never null
};

namespace
{

struct SStatusText
{
    int32_t nStatus;
    const char* pszText;
};

// Searched from the top by velmar_status_message, so the order of the rows has no effect. A status
// without a row here reads as "unknown status"; a new status code therefore needs its row too.
const SStatusText kStatusTexts[] = {
    {VELMAR_OK, "success"},
    {VELMAR_ERROR_NULL_ARGUMENT, "a handle, pointer or path argument is null"},
    {VELMAR_ERROR_STRUCT_SIZE, "the struct's struct_size is not one this library knows"},
    {VELMAR_ERROR_OUT_OF_MEMORY, "out of memory"},
    {VELMAR_ERROR_INVALID_PATH, "the path is not valid UTF-8 (or UTF-16)"},
    {VELMAR_ERROR_FILE_MISSING, "the file does not exist"},
    {VELMAR_ERROR_FILE_IS_FOLDER, "the path names a folder, not a file"},
    {VELMAR_ERROR_FILE_UNREADABLE, "the file cannot be opened or read"},
    {VELMAR_ERROR_STRICT,
     "strict loading refused the file: a key is missing or does not parse, a key or section "
     "is repeated, a key is unknown, or there is a warning"},
    {VELMAR_ERROR_INDEX, "the index is beyond the end of the list"},
    {VELMAR_ERROR_FLAGS, "unknown flags"},
    {VELMAR_ERROR_TOO_MANY_POINTS, "the number of points does not fit into memory"},
    {VELMAR_ERROR_NO_INVERSE, "no raw point maps to the target"},
    {VELMAR_ERROR_IMPRECISE, "the raw point found maps to the target only within more than 1e-6 pixels"},
    {VELMAR_ERROR_SEARCH_TOO_LARGE, "the raw points that could map to the target are too many to try"},
    {VELMAR_ERROR_IMAGE_SIZE, "the image has no pixels, or the length is not its width times its height"},
    {VELMAR_ERROR_FIT_INPUT, "the pairs allow no fit"},
    {VELMAR_ERROR_NOT_AVAILABLE, "this build of the library has no fitting"},
    {VELMAR_ERROR_CANCELLED, "the call was cancelled by its progress callback"},
    {VELMAR_ERROR_FIT_UNCERTAIN, "the pairs determine the fit poorly: it is uncertain beyond the bound"},
    {VELMAR_ERROR_NO_VALUE, "the chain without truncation has no value at the point"},
    {VELMAR_ERROR_BUFFER_TOO_SMALL, "the text does not fit the buffer"},
    {VELMAR_ERROR_NO_FILE, "the handle has loaded no file"},
};

// Deletes what it holds unless released: the steps of a load each allocate,
// and any of them may fail.
template <typename T>
class CHolder
{
public:
    explicit CHolder(T* p) : m_p(p) {}
    ~CHolder() { delete m_p; }
    T* Get() const { return m_p; }
    // Passes ownership to the caller and leaves the holder empty, so that its destructor deletes
    // nothing. Get returns null from then on: whatever is still needed from the object has to be
    // asked before the release.
    T* Release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    // Private, because two holders of one pointer would delete it twice.
    CHolder(const CHolder&);
    CHolder& operator=(const CHolder&);
    T* m_p;
};

// The same for an array (delete[]).
template <typename T>
class CHolderArray
{
public:
    // Has no Release: the arrays held this way are working buffers that end with the function that
    // made them.
    explicit CHolderArray(T* p) : m_p(p) {}
    ~CHolderArray() { delete[] m_p; }
    T* Get() const { return m_p; }

private:
    CHolderArray(const CHolderArray&);
    CHolderArray& operator=(const CHolderArray&);
    T* m_p;
};

#if !defined(_WIN32)
// Walks from sequence to sequence up to the terminating zero. An empty text passes.
bool IsValidUtf8(const char* pszText)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
    size_t nLeft = strlen(pszText);
    while (nLeft > 0)
    {
        const size_t nLength = orvane::Utf8SequenceLength(p, nLeft);
        // Besides marking invalid bytes, the 0 must end the walk here: adding it to p would leave
        // nLeft unchanged and the loop would never finish.
        if (nLength == 0)
            return false;
        p += nLength;
        nLeft -= nLength;
    }
    return true;
}
#endif

#if defined(_WIN32)

// A path as the platform's calls take it: UTF-16 on Windows.
typedef wchar_t SysChar;

// pszText as UTF-16 into a new array (delete[]), or null when it is not
// valid UTF-8. Throws std::bad_alloc.
wchar_t* Utf8ToUtf16(const char* pszText)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
    size_t nLeft = strlen(pszText);
    // No character takes more UTF-16 units than UTF-8 bytes.
    wchar_t* pWide = new wchar_t[nLeft + 1];
    size_t nOut = 0;
    while (nLeft > 0)
    {
        const size_t nLength = orvane::Utf8SequenceLength(p, nLeft);
        if (nLength == 0)
        {
            delete[] pWide;
            return nullptr;
        }
        // The first byte gives its low 7, 5, 4 or 3 bits, and each following byte adds 6. The
        // bytes E2 82 AC, for example, start as 0x2, become 0x82 and end as 0x20AC.
        uint32_t nCode = nLength == 1   ? p[0]
                         : nLength == 2 ? (p[0] & 0x1Fu)
                         : nLength == 3 ? (p[0] & 0x0Fu)
                                        : (p[0] & 0x07u);
        for (size_t i = 1; i < nLength; ++i)
            nCode = (nCode << 6) | (p[i] & 0x3Fu);
        // Codes from 0x10000 on take two units. For 0x1F600 the remainder is 0xF600: its upper
        // bits, 0x3D, give the unit 0xD83D, and its lower ten bits, 0x200, give 0xDE00.
        if (nCode >= 0x10000u)
        {
            nCode -= 0x10000u;
            pWide[nOut++] = static_cast<wchar_t>(0xD800u + (nCode >> 10));
            pWide[nOut++] = static_cast<wchar_t>(0xDC00u + (nCode & 0x3FFu));
        }
        else
        {
            pWide[nOut++] = static_cast<wchar_t>(nCode);
        }
        p += nLength;
        nLeft -= nLength;
    }
    // The array was made one unit longer than the byte count, so there is room for the terminator
    // even when each byte became one unit.
    pWide[nOut] = L'\0';
    return pWide;
}

// UTF-16 without unpaired surrogates.
bool IsValidUtf16(const wchar_t* pszText)
{
    for (const wchar_t* p = pszText; *p != L'\0'; ++p)
    {
        const unsigned nUnit = static_cast<unsigned>(*p);
        if (nUnit >= 0xD800u && nUnit <= 0xDBFFu)
        {
            // Reading p[1] stays within the text: after the last unit it is the terminating zero,
            // which is no second half and so fails the test below.
            const unsigned nNext = static_cast<unsigned>(p[1]);
            if (nNext < 0xDC00u || nNext > 0xDFFFu)
                return false;
            // Steps over the second half as well; the loop would otherwise meet it alone and
            // refuse a valid pair.
            ++p;
        }
        else if (nUnit >= 0xDC00u && nUnit <= 0xDFFFu)
        {
            return false;
        }
    }
    return true;
}

#else

typedef char SysChar;

#endif

// The reader of the file at the path.
COrvane* NewReader(const SysChar* pszPath)
{
#if defined(_WIN32)
    return new COrvane(pszPath);
#else
    // The reader only reads the name; its constructor takes a non-constant
    // pointer all the same.
    return new COrvane(const_cast<char*>(pszPath));
#endif
}

// The status of a reader that did not load its file.
int32_t OpenStatus(COrvane& reader)
{
    // Tells a missing file and a folder apart; any other state that is not kLoadOk counts as
    // unreadable.
    switch (reader.GetLoadStatus())
    {
    case kLoadOk: return VELMAR_OK;
    case kLoadMissing: return VELMAR_ERROR_FILE_MISSING;
    case kLoadFolder: return VELMAR_ERROR_FILE_IS_FOLDER;
    default: return VELMAR_ERROR_FILE_UNREADABLE;
    }
}

// Shared by the calls that take parameters. The values themselves are not judged here, only the
// pointer and the size.
int32_t CheckParameters(const velmar_parameters* pParams)
{
    if (pParams == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // The caller has to set struct_size before the call. It is compared before any other field is
    // read, so that a struct of another layout is turned away instead of being read past its end.
    if (pParams->struct_size != sizeof(velmar_parameters))
        return VELMAR_ERROR_STRUCT_SIZE;
    return VELMAR_OK;
}

// The counterpart of the copying in velmar_get_parameters: a field added to one has to be added to
// the other, or a configuration read out and set again would lose it. struct_size has no place in
// the core's struct.
void ToCore(const velmar_parameters& params, velmar::SParameters& core)
{
    core.nImageWidth = params.width;
    core.nImageHeight = params.height;
    core.fRotateAngle = params.rotation;
    core.nSphereRadius = params.sphere_radius;
    core.nProjDistance = params.projection_distance;
    for (int i = 0; i < velmar::kKeystoneSlots; ++i)
        core.nKeystonePts[i] = params.keystone[i];
    core.fShearX = params.shear_x;
    core.fShearY = params.shear_y;
    core.fScaleX = params.scale_x;
    core.fScaleY = params.scale_y;
}

// Configures the handle from values: the new object and its report are made
// first, so that a failure leaves the handle as it was.
int32_t Configure(velmar_handle& handle, const velmar_parameters& params)
{
    // Held here, not in the entry point that catches (VelmarFloatEnv.h).
    const velmar::CFloatEnvGuard guard;
    velmar::SParameters core;
    ToCore(params, core);
    // Starts from a new object, not from a copy of the handle's as LoadPath does, since the
    // parameters replace the whole configuration.
    CHolder<CVelmar> velmar(new CVelmar);
    CVelmarCore::SetParameters(*velmar.Get(), core);
    CHolder<velmar::CLoadReport> report(new velmar::CLoadReport);
    report.Get()->BuildForValues(core);
    // Nothing is allocated from here on. Both new objects exist, so the handle cannot end up with
    // a new object and an old report.
    delete handle.m_pVelmar;
    handle.m_pVelmar = velmar.Release();
    delete handle.m_pReport;
    handle.m_pReport = report.Release();
    return VELMAR_OK;
}

int32_t LoadPath(velmar_handle& handle, const SysChar* pszPath, uint32_t nFlags)
{
    // Held here, not in the entry point that catches (VelmarFloatEnv.h).
    const velmar::CFloatEnvGuard guard;
    // Unknown bits are refused before the file is opened, and the report of the previous load
    // stays in place.
    if ((nFlags & ~VELMAR_LOAD_STRICT) != 0)
        return VELMAR_ERROR_FLAGS;
    // The holder owns the reader on the early return below and if a later allocation throws before
    // the object takes it over.
    CHolder<COrvane> reader(NewReader(pszPath));
    if (!reader.Get()->IsLoaded())
    {
        const int32_t nStatus = OpenStatus(*reader.Get());
        // A reader that is not loaded must not be reported as success, even if its status reads
        // kLoadOk; that case becomes unreadable. On this path the handle keeps both its object and
        // its previous report.
        return nStatus != VELMAR_OK ? nStatus : VELMAR_ERROR_FILE_UNREADABLE;
    }
    // The first bytes come from the one reading: a pipe cannot be opened
    // again, and a file replaced meanwhile would be another.
    unsigned char aFirstBytes[velmar::CLoadReport::kFirstBytes];
    // A short file fills only part of the array. The rest is uninitialised, so nFirstCount has to
    // travel with it to BuildForFile.
    const size_t nFirstCount = reader.Get()->GetFirstBytes(aFirstBytes, sizeof aFirstBytes);

    // A copy of the handle's object loads, so that a key the file does not
    // give keeps the handle's value, as with ReadInitPara, and a refused or
    // failed load leaves the handle's object untouched.
    CHolder<CVelmar> velmar(new CVelmar(*handle.m_pVelmar));
    CHolder<velmar::CLoadReport> report(new velmar::CLoadReport);
    // The object owns the reader from here on, also when loading throws.
    CVelmarCore::LoadWithReader(*velmar.Get(), reader.Release());
    // Read back from the object after loading, so the report judges the values in effect: those
    // from the file together with those kept from the handle.
    velmar::SParameters params;
    CVelmarCore::GetParameters(*velmar.Get(), params);
    // The reader is reached through the object, because the holder gave it up above and its Get
    // would return null.
    report.Get()->BuildForFile(*CVelmarCore::Reader(*velmar.Get()), aFirstBytes, nFirstCount, params);

    // Has to be decided before the report is released, since the holder is empty afterwards.
    const bool bRefused = (nFlags & VELMAR_LOAD_STRICT) != 0 && report.Get()->HasProblems();
    // The report is replaced even when the file is refused: it is where the host finds out why. An
    // exception before this line leaves the previous report and object in the handle.
    delete handle.m_pReport;
    handle.m_pReport = report.Release();
    // On refusal the holder deletes the newly loaded copy on return, and the handle goes on with
    // its earlier configuration.
    if (bRefused)
        return VELMAR_ERROR_STRICT;
    delete handle.m_pVelmar;
    handle.m_pVelmar = velmar.Release();
    return VELMAR_OK;
}

// One entry of the last load's report: the argument checks every list of it
// shares.
template <typename TEntry>
int32_t GetReportEntry(const velmar_handle* handle, uint32_t index, TEntry* out,
                       size_t (velmar::CLoadReport::*pCount)() const,
                       const TEntry& (velmar::CLoadReport::*pEntry)(size_t) const)
{
    // The two member pointers have to belong to the same list: the count taken through pCount is
    // what keeps the index valid for pEntry.
    if (handle == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(TEntry))
        return VELMAR_ERROR_STRUCT_SIZE;
    // The report's own access checks no bounds, so this comparison is what protects it. With 3
    // entries the indices 0 to 2 pass and 3 is refused; an empty list refuses every index.
    if (index >= (handle->m_pReport->*pCount)())
        return VELMAR_ERROR_INDEX;
    *out = (handle->m_pReport->*pEntry)(index);
    return VELMAR_OK;
}

} // namespace

extern "C" {

const char* VELMAR_CALL velmar_version(void)
{
    return VELMARC_VERSION;
}

// Never returns null: a code outside the table gets a text as well. The texts are constants that
// the caller must not free.
const char* VELMAR_CALL velmar_status_message(int32_t status)
{
    for (size_t i = 0; i < sizeof kStatusTexts / sizeof kStatusTexts[0]; ++i)
        if (kStatusTexts[i].nStatus == status)
            return kStatusTexts[i].pszText;
    return "unknown status";
}

size_t VELMAR_CALL velmar_format_float(float value, char* buffer)
{
    // The function receives no buffer size, so the caller relies on the public constant. The build
    // stops if the text routine comes to need a different size.
    static_assert(VELMAR_FLOAT_TEXT_SIZE == orvane::kFloatTextSize, "the buffer of velmar_format_float");
    if (buffer == nullptr)
        return 0;
    return orvane::FloatText(value, buffer);
}

// Makes a handle that has loaded no file. The output is set to null before anything can fail, so
// after an error the host never holds a stale pointer.
int32_t VELMAR_CALL velmar_create(velmar_handle** out)
{
    if (out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    *out = nullptr;
    try
    {
        CHolder<CVelmar> velmar(new CVelmar);
        CHolder<velmar::CLoadReport> report(new velmar::CLoadReport);
        // The last allocation comes before the first release: if it throws, the holders still own
        // both objects and delete them.
        velmar_handle* pHandle = new velmar_handle;
        pHandle->m_pVelmar = velmar.Release();
        pHandle->m_pReport = report.Release();
        *out = pHandle;
        return VELMAR_OK;
    }
    catch (...)
    {
        // The library's sources throw nothing but std::bad_alloc.
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

int32_t VELMAR_CALL velmar_create_from_parameters(const velmar_parameters* params,
                                                  velmar_handle** out)
{
    if (out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    *out = nullptr;
    // Checked before the handle is made, so that a wrong struct costs no allocation. By now *out
    // is already null, and it stays null on every failure below.
    const int32_t nStatus = CheckParameters(params);
    if (nStatus != VELMAR_OK)
        return nStatus;
    velmar_handle* pHandle = nullptr;
    // The address passed is not null, so a failure here can only mean that memory ran out.
    if (velmar_create(&pHandle) != VELMAR_OK)
        return VELMAR_ERROR_OUT_OF_MEMORY;
    const int32_t nSet = velmar_set_parameters(pHandle, params);
    if (nSet != VELMAR_OK)
    {
        // The new handle has not been handed out yet, so it has to be destroyed here or it would
        // leak.
        velmar_destroy(pHandle);
        return nSet;
    }
    *out = pHandle;
    return VELMAR_OK;
}

// Accepts null and does nothing then. The texts the report handed out, such as the one from
// velmar_load_message, end with the handle.
void VELMAR_CALL velmar_destroy(velmar_handle* handle)
{
    if (handle == nullptr)
        return;
    delete handle->m_pVelmar;
    delete handle->m_pReport;
    delete handle;
}

// Replaces the whole configuration and also the report, so the diagnostics of a file loaded
// earlier are gone after a success. After any failure the handle is as it was.
int32_t VELMAR_CALL velmar_set_parameters(velmar_handle* handle, const velmar_parameters* params)
{
    if (handle == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    const int32_t nStatus = CheckParameters(params);
    if (nStatus != VELMAR_OK)
        return nStatus;
    // An exception must not leave a function called from C, so it ends here as a status.
    try
    {
        return Configure(*handle, *params);
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

// The path is checked before the flags: a call with both an invalid path and unknown flags reports
// the path.
int32_t VELMAR_CALL velmar_load(velmar_handle* handle, const char* utf8_path, uint32_t flags)
{
    if (handle == nullptr || utf8_path == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    try
    {
#if defined(_WIN32)
        // The holder keeps the converted path alive until LoadPath has returned.
        CHolderArray<wchar_t> path(Utf8ToUtf16(utf8_path));
        // Null means invalid text only; a failed allocation throws and is reported as out of
        // memory below.
        if (path.Get() == nullptr)
            return VELMAR_ERROR_INVALID_PATH;
        return LoadPath(*handle, path.Get(), flags);
#else
        if (!IsValidUtf8(utf8_path))
            return VELMAR_ERROR_INVALID_PATH;
        return LoadPath(*handle, utf8_path, flags);
#endif
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

#if defined(_WIN32)
int32_t VELMAR_CALL velmar_load_w(velmar_handle* handle, const wchar_t* path, uint32_t flags)
{
    if (handle == nullptr || path == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // Stands outside the try block because the check allocates nothing.
    if (!IsValidUtf16(path))
        return VELMAR_ERROR_INVALID_PATH;
    try
    {
        return LoadPath(*handle, path, flags);
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}
#endif

// Copies the configuration in effect, whether it came from a file, from values or from a fit. Only
// the caller's struct_size is left untouched.
int32_t VELMAR_CALL velmar_get_parameters(const velmar_handle* handle, velmar_parameters* out)
{
    if (handle == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(velmar_parameters))
        return VELMAR_ERROR_STRUCT_SIZE;
    velmar::SParameters params;
    CVelmarCore::GetParameters(*handle->m_pVelmar, params);
    out->width = params.nImageWidth;
    out->height = params.nImageHeight;
    out->rotation = params.fRotateAngle;
    out->sphere_radius = params.nSphereRadius;
    out->projection_distance = params.nProjDistance;
    for (int i = 0; i < velmar::kKeystoneSlots; ++i)
        out->keystone[i] = params.nKeystonePts[i];
    out->shear_x = params.fShearX;
    out->shear_y = params.fShearY;
    out->scale_x = params.fScaleX;
    out->scale_y = params.fScaleY;
    return VELMAR_OK;
}

// Reports what the object derived from its parameters, along with the range of the keystone
// factor, which is worked out anew at each call.
int32_t VELMAR_CALL velmar_get_derived(const velmar_handle* handle, velmar_derived* out)
{
    if (handle == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(velmar_derived))
        return VELMAR_ERROR_STRUCT_SIZE;
    velmar::CFloatEnvGuard guard;
    const CVelmar& velmar = *handle->m_pVelmar;
    velmar::SDerived derived;
    CVelmarCore::GetDerived(velmar, derived);
    velmar::SParameters params;
    CVelmarCore::GetParameters(velmar, params);
    // One bit for each active stage: with rotation and keystone on and the spherical stage off,
    // the result is VELMAR_STAGE_ROTATION | VELMAR_STAGE_KEYSTONE.
    out->stages = (derived.bRotation ? VELMAR_STAGE_ROTATION : 0u) |
                  (derived.bSpherical ? VELMAR_STAGE_SPHERICAL : 0u) |
                  (derived.bKeystone ? VELMAR_STAGE_KEYSTONE : 0u);
    // Integer division, so an odd size loses its half: a width of 641 gives 320, not 320.5.
    out->centre_x = params.nImageWidth / 2;
    out->centre_y = params.nImageHeight / 2;
    out->half_diagonal = derived.dHalfDiagonal;
    for (int i = 0; i < 3; ++i)
    {
        out->plane_points[i][0] = derived.v3PlanePts[i].x;
        out->plane_points[i][1] = derived.v3PlanePts[i].y;
        out->plane_points[i][2] = derived.v3PlanePts[i].z;
    }
    out->plane_normal[0] = derived.v3PlaneNormal.x;
    out->plane_normal[1] = derived.v3PlaneNormal.y;
    out->plane_normal[2] = derived.v3PlaneNormal.z;
    // Both stay 0.0 when the keystone stage is off or the analysis could not establish the
    // factors. A caller has to read that pair as "no range known".
    out->keystone_factor_min = 0.0;
    out->keystone_factor_max = 0.0;
    if (derived.bKeystone)
    {
        velmar::SAnalysis analysis;
        velmar::Analyse(params, derived, analysis);
        if (analysis.bFactorsKnown)
        {
            out->keystone_factor_min = analysis.dMinFactor;
            out->keystone_factor_max = analysis.dMaxFactor;
        }
    }
    return VELMAR_OK;
}

// Once the pointers are accepted the call cannot fail: any x and y lead to VELMAR_OK.
int32_t VELMAR_CALL velmar_correct(const velmar_handle* handle, int32_t x, int32_t y,
                                   velmar_point* out)
{
    if (handle == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    POINT pt;
    pt.x = x;
    pt.y = y;
    // CoordCorrect changes nothing in the object, and holds the guard.
    const POINT result = handle->m_pVelmar->CoordCorrect(pt);
    out->x = result.x;
    out->y = result.y;
    return VELMAR_OK;
}

// Like velmar_correct, but also tells whether a value was saturated on the way. The flag is
// written on every success, as 0 or 1, so the caller need not clear it first.
int32_t VELMAR_CALL velmar_correct_traced(const velmar_handle* handle, int32_t x, int32_t y,
                                          velmar_point* out, int32_t* saturated)
{
    if (handle == nullptr || out == nullptr || saturated == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    POINT pt;
    pt.x = x;
    pt.y = y;
    bool bSaturated = false;
    // Changes nothing in the object, and holds the guard.
    const POINT result = CVelmarCore::CorrectTraced(*handle->m_pVelmar, pt, bSaturated);
    out->x = result.x;
    out->y = result.y;
    *saturated = bSaturated ? 1 : 0;
    return VELMAR_OK;
}

int32_t VELMAR_CALL velmar_correct_array(const velmar_handle* handle, const velmar_point* in,
                                         velmar_point* out, size_t n)
{
    if (handle == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // An empty array is a success even with null pointers, which is why this comes before their
    // check. The handle is required all the same.
    if (n == 0)
        return VELMAR_OK;
    if (in == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // Keeps the size of the arrays in bytes within size_t. With points of 8 bytes and a 32-bit
    // size_t, the largest n accepted is 536870911.
    if (n > static_cast<size_t>(-1) / sizeof(velmar_point))
        return VELMAR_ERROR_TOO_MANY_POINTS;
    // Holds the guard once for all the points.
    CVelmarCore::CorrectArray(*handle->m_pVelmar, in, out, n);
    return VELMAR_OK;
}

namespace
{

// Copies as many points as both counts allow: of 5 found with a capacity of 3, the first 3. With a
// capacity of 0 pTo is never touched and may be null.
void CopyPoints(const POINT* pFrom, uint32_t nCount, velmar_point* pTo, uint32_t nCapacity)
{
    for (uint32_t i = 0; i < nCount && i < nCapacity; ++i)
    {
        pTo[i].x = pFrom[i].x;
        pTo[i].y = pFrom[i].y;
    }
}

// velmar_invert_exact past its argument checks. Throws std::bad_alloc.
int32_t InvertExact(const velmar_handle& handle, int32_t x, int32_t y, velmar_point* points,
                    uint32_t capacity, uint32_t& count)
{
    // Held here, not in the entry point that catches (VelmarFloatEnv.h): the
    // search's own arithmetic is in floating point.
    const velmar::CFloatEnvGuard guard;
    POINT target;
    target.x = x;
    target.y = y;
    // Most targets have a few raw points; a larger output takes more on a
    // second search.
    POINT found[64];
    // The room in found, 64 points. The search reports the full number in nCount even where it is
    // larger than that.
    const uint32_t nMax = static_cast<uint32_t>(sizeof found / sizeof found[0]);
    int nCount = 0;
    if (velmar::InverseExact(*handle.m_pVelmar, target, found, static_cast<int>(nMax), nCount) ==
        velmar::kExactTooLarge)
    {
        // The count is set to 0 here, so that a caller who looks only at it does not go on to read
        // points that were never written.
        count = 0;
        return VELMAR_ERROR_SEARCH_TOO_LARGE;
    }
    const uint32_t nFound = static_cast<uint32_t>(nCount);
    // A second search pays only if the caller can take more than found holds. With 100 raw points,
    // a capacity of 80 searches again with room for 100, whereas a capacity of 10 is served from
    // the first 64.
    if (nFound > nMax && capacity > nMax)
    {
        CHolderArray<POINT> all(new POINT[nFound]);
        int nAgain = 0;
        // The object and the target are unchanged, so the number found is the same again; nAgain
        // is only there to receive it.
        velmar::InverseExact(*handle.m_pVelmar, target, all.Get(), nCount, nAgain);
        CopyPoints(all.Get(), nFound, points, capacity);
    }
    else
    {
        // found is filled up to nMax at most, so the smaller number limits the copy even when more
        // points were counted.
        CopyPoints(found, nFound < nMax ? nFound : nMax, points, capacity);
    }
    // The full number, not the number copied: a caller whose array was too small can make it this
    // large and call again.
    count = nFound;
    return VELMAR_OK;
}

} // namespace

int32_t VELMAR_CALL velmar_invert_exact(const velmar_handle* handle, int32_t x, int32_t y,
                                        velmar_point* points, uint32_t capacity, uint32_t* count)
{
    // Null points are allowed with a capacity of 0, which makes the call a plain count of the raw
    // points.
    if (handle == nullptr || count == nullptr || (points == nullptr && capacity > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
    try
    {
        return InvertExact(*handle, x, y, points, capacity, *count);
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

int32_t VELMAR_CALL velmar_invert(const velmar_handle* handle, double x, double y, double* raw_x,
                                  double* raw_y)
{
    if (handle == nullptr || raw_x == nullptr || raw_y == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    const velmar::CFloatEnvGuard guard;
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(*handle->m_pVelmar, chain);
    // The outputs are passed straight to the search. An imprecise point therefore reaches the
    // caller along with its status. Unlike velmar_invert_array, this call does not set the outputs
    // to NaN when there is no inverse.
    switch (velmar::InverseContinuous(chain, x, y, *raw_x, *raw_y))
    {
    case velmar::kInverseOk: return VELMAR_OK;
    case velmar::kInverseImprecise: return VELMAR_ERROR_IMPRECISE;
    default: return VELMAR_ERROR_NO_INVERSE;
    }
}

int32_t VELMAR_CALL velmar_remap_maps(const velmar_handle* handle, float* map_x, float* map_y,
                                      size_t n)
{
    // Without options: one thread, no progress, no count.
    return velmar_remap_maps_with(handle, map_x, map_y, n, nullptr);
}

int32_t VELMAR_CALL velmar_correct_continuous(const velmar_handle* handle, double x, double y,
                                              double* out_x, double* out_y)
{
    if (handle == nullptr || out_x == nullptr || out_y == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    const velmar::CFloatEnvGuard guard;
    // The chain is prepared anew at each call; for many points the array form prepares it only
    // once.
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(*handle->m_pVelmar, chain);
    if (!velmar::ForwardContinuous(chain, x, y, *out_x, *out_y))
        return VELMAR_ERROR_NO_VALUE;
    return VELMAR_OK;
}

namespace
{

// The argument checks shared by the calls on n interleaved points (2 * n
// doubles): VELMAR_OK where they may go on, kNothingToDo where n is 0.
const int32_t kNothingToDo = -1;
// Takes both arrays as const because it compares only the pointers and never reads a point.
int32_t CheckPointPairs(const velmar_handle* handle, const double* in, const double* out, size_t n)
{
    if (handle == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // Needs a value of its own: VELMAR_OK would send the caller on to use pointers that have not
    // been checked yet. The callers turn it back into VELMAR_OK.
    if (n == 0)
        return kNothingToDo;
    if (in == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // A point takes two doubles on each side, 16 bytes, so this also keeps the indices 2 * i and 2
    // * i + 1 from wrapping in the loops of the callers.
    if (n > static_cast<size_t>(-1) / (2 * sizeof(double)))
        return VELMAR_ERROR_TOO_MANY_POINTS;
    return VELMAR_OK;
}

} // namespace

int32_t VELMAR_CALL velmar_correct_continuous_array(const velmar_handle* handle, const double* in,
                                                    double* out, size_t n)
{
    const int32_t nChecked = CheckPointPairs(handle, in, out, n);
    if (nChecked != VELMAR_OK)
        return nChecked == kNothingToDo ? VELMAR_OK : nChecked;
    const velmar::CFloatEnvGuard guard;
    velmar::SContinuousChain chain;
    // Prepared once and then used for every point, as all of them go through the same
    // configuration.
    velmar::PrepareContinuous(*handle->m_pVelmar, chain);
    for (size_t i = 0; i < n; ++i)
    {
        // Read before writing: in and out may be the same array.
        const double x = in[2 * i];
        const double y = in[2 * i + 1];
        double dOutX, dOutY;
        if (!velmar::ForwardContinuous(chain, x, y, dOutX, dOutY))
        {
            // A point without a value becomes a pair of NaN and the loop goes on. The call still
            // returns VELMAR_OK, so the caller has to look for NaN, where
            // velmar_correct_continuous would return a status.
            dOutX = NAN;
            dOutY = NAN;
        }
        out[2 * i] = dOutX;
        out[2 * i + 1] = dOutY;
    }
    return VELMAR_OK;
}

// Inverts each point on its own and returns VELMAR_OK even if some have no inverse; their outcome
// is found in statuses and in the NaN pairs.
int32_t VELMAR_CALL velmar_invert_array(const velmar_handle* handle, const double* in, double* out,
                                        int32_t* statuses, size_t n)
{
    const int32_t nChecked = CheckPointPairs(handle, in, out, n);
    if (nChecked != VELMAR_OK)
        return nChecked == kNothingToDo ? VELMAR_OK : nChecked;
    const velmar::CFloatEnvGuard guard;
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(*handle->m_pVelmar, chain);
    for (size_t i = 0; i < n; ++i)
    {
        // Both coordinates are taken before either output is written, so in and out may be the
        // same array here too.
        const double x = in[2 * i];
        const double y = in[2 * i + 1];
        double dRawX = NAN;
        double dRawY = NAN;
        int32_t nStatus = VELMAR_OK;
        switch (velmar::InverseContinuous(chain, x, y, dRawX, dRawY))
        {
        case velmar::kInverseOk: break;
        // The point is kept and only marked. Without a statuses array it cannot be told from a
        // precise one.
        case velmar::kInverseImprecise: nStatus = VELMAR_ERROR_IMPRECISE; break;
        default:
            nStatus = VELMAR_ERROR_NO_INVERSE;
            // Set again after the search, so that the output is NaN whatever the search left in
            // these variables.
            dRawX = NAN;
            dRawY = NAN;
            break;
        }
        out[2 * i] = dRawX;
        out[2 * i + 1] = dRawY;
        // Optional, and not covered by CheckPointPairs. An array given here needs n entries, one
        // for each point, not 2 * n.
        if (statuses != nullptr)
            statuses[i] = nStatus;
    }
    return VELMAR_OK;
}

namespace
{

// The size of velmar_maps_options before imprecise_pixels, which older
// callers pass.
const size_t kMapsOptionsFirstSize = offsetof(velmar_maps_options, imprecise_pixels);

} // namespace

int32_t VELMAR_CALL velmar_remap_maps_with(const velmar_handle* handle, float* map_x, float* map_y,
                                           size_t n, const velmar_maps_options* options)
{
    if (handle == nullptr || map_x == nullptr || map_y == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // The options as they were before imprecise_pixels are still taken.
    if (options != nullptr && options->struct_size != sizeof(velmar_maps_options) &&
        options->struct_size != kMapsOptionsFirstSize)
        return VELMAR_ERROR_STRUCT_SIZE;
    velmar::SParameters params;
    CVelmarCore::GetParameters(*handle->m_pVelmar, params);
    // Has to come before the conversion to unsigned below, which would turn a negative side into a
    // huge number. ComputeMaps also divides by the width and requires both sides to be positive.
    if (params.nImageWidth <= 0 || params.nImageHeight <= 0)
        return VELMAR_ERROR_IMAGE_SIZE;
    // Multiplied in 64 bits, since the product can exceed a 32-bit size_t: 65536 x 65536 would
    // wrap to 0 there and match an n of 0.
    const uint64_t nPixels = static_cast<uint64_t>(params.nImageWidth) *
                             static_cast<uint64_t>(params.nImageHeight);
    // The length has to match exactly. The maps are written for the whole image, so a shorter
    // array would be overrun.
    if (static_cast<uint64_t>(n) != nPixels)
        return VELMAR_ERROR_IMAGE_SIZE;
    const velmar::CFloatEnvGuard guard;
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(*handle->m_pVelmar, chain);
    if (options == nullptr)
        return velmar::capi::ComputeMaps(chain, params.nImageWidth, params.nImageHeight, map_x, map_y, 1,
                                         nullptr, nullptr, nullptr);
    // In the older, shorter struct this field lies beyond the end of the caller's memory, so it is
    // read only when the full size was given. Null tells ComputeMaps to store no count.
    uint64_t* pnImprecise =
        options->struct_size == sizeof(velmar_maps_options) ? options->imprecise_pixels : nullptr;
    // The callback and its context pass through unchanged. If the callback asks to stop, the call
    // returns VELMAR_ERROR_CANCELLED and the maps are only partly written.
    return velmar::capi::ComputeMaps(chain, params.nImageWidth, params.nImageHeight, map_x, map_y,
                                     options->threads, options->progress, options->progress_context,
                                     pnImprecise);
}

namespace
{

// velmar_remap_maps_exact past its argument checks. Throws std::bad_alloc
// before it writes anything.
int32_t RemapMapsExact(const velmar_handle& handle, int nWidth, int nHeight, float* pMapX, float* pMapY)
{
    // Held here, not in the entry point that catches (VelmarFloatEnv.h).
    const velmar::CFloatEnvGuard guard;
    // Cannot wrap, because the entry point has already found the 64-bit product equal to n, which
    // is a size_t.
    const size_t nPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    // Working memory lent to ExactMaps: one float for each pixel, and below it one point for each
    // column.
    CHolderArray<float> distance(new float[nPixels]);
    CHolderArray<POINT> row(new POINT[static_cast<size_t>(nWidth)]);
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(*handle.m_pVelmar, chain);
    velmar::ExactMaps(*handle.m_pVelmar, chain, nWidth, nHeight, pMapX, pMapY, distance.Get(), row.Get());
    return VELMAR_OK;
}

} // namespace

int32_t VELMAR_CALL velmar_remap_maps_exact(const velmar_handle* handle, float* map_x, float* map_y,
                                            size_t n)
{
    if (handle == nullptr || map_x == nullptr || map_y == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    velmar::SParameters params;
    CVelmarCore::GetParameters(*handle->m_pVelmar, params);
    // Besides being positive, the sides have an upper limit here that velmar_remap_maps_with does
    // not have; a larger image gets the same status as an empty one.
    if (params.nImageWidth <= 0 || params.nImageHeight <= 0 ||
        params.nImageWidth > velmar::kExactMapsMaxSide || params.nImageHeight > velmar::kExactMapsMaxSide)
        return VELMAR_ERROR_IMAGE_SIZE;
    const uint64_t nPixels = static_cast<uint64_t>(params.nImageWidth) *
                             static_cast<uint64_t>(params.nImageHeight);
    if (static_cast<uint64_t>(n) != nPixels)
        return VELMAR_ERROR_IMAGE_SIZE;
    // n equals the number of pixels by now, so this bounds the distance array in bytes. An array
    // of that size could not be allocated, hence the status for memory.
    if (n > static_cast<size_t>(-1) / sizeof(float))
        return VELMAR_ERROR_OUT_OF_MEMORY;
    try
    {
        return RemapMapsExact(*handle, params.nImageWidth, params.nImageHeight, map_x, map_y);
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
}

namespace
{

// The size of velmar_fit_result before its determinacy fields, which older
// callers pass.
const size_t kFitResultFirstSize = offsetof(velmar_fit_result, std_angle);

#ifdef VELMARC_HAVE_FIT
// velmar_fit_with past its argument checks. Throws std::bad_alloc.
int32_t FitHandle(velmar_handle& handle, const velmar_pair* pairs, size_t n, const velmar_fit_options& options,
                  velmar_fit_result* out)
{
    // Held here, not in the entry point that catches (VelmarFloatEnv.h): the
    // search is floating point throughout.
    const velmar::CFloatEnvGuard guard;
    velmar_parameters start;
    // Has to be set before the next call, which refuses a struct of any other size. With it set,
    // and with neither pointer null, that call cannot fail, so its status is not looked at.
    start.struct_size = sizeof start;
    velmar_get_parameters(&handle, &start);
    velmar_parameters fitted;
    velmar_fit_result result;
    // The result takes the size of the caller's struct, older or current, so that the copies below
    // match it. Without an output struct the full size is used.
    result.struct_size = out != nullptr ? out->struct_size : static_cast<uint32_t>(sizeof result);
    const int32_t nStatus = velmar::FitPairs(pairs, n, options, start, fitted, result, result.struct_size);
    // An uncertain fit still hands out its result, so that the caller can see it, but the handle
    // keeps its configuration. Copying only struct_size bytes keeps an older, shorter struct from
    // being overrun.
    if (nStatus == VELMAR_ERROR_FIT_UNCERTAIN && out != nullptr)
        memcpy(out, &result, out->struct_size);
    if (nStatus != VELMAR_OK)
        return nStatus;
    // Only a successful fit gets here. Configure builds the new object and report before it
    // touches the handle, so running out of memory leaves the handle unchanged and out unwritten.
    const int32_t nConfigured = Configure(handle, fitted);
    if (nConfigured == VELMAR_OK && out != nullptr)
        memcpy(out, &result, out->struct_size);
    return nConfigured;
}
#endif

// The checks are compiled with and without fitting, so a wrong argument gets the same status in
// either build; only a correct call learns that fitting is not available.
int32_t FitChecked(velmar_handle* handle, const velmar_pair* pairs, size_t n, const velmar_fit_options& options,
                   velmar_fit_result* out)
{
    // No pairs at all, null with an n of 0, is not an argument error here. It goes on to the fit,
    // which decides about it.
    if (handle == nullptr || (pairs == nullptr && n > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
    // Two sizes are accepted, the current one and the one that ends before std_angle. The options,
    // by contrast, have to match their size exactly.
    if (out != nullptr && out->struct_size != sizeof(velmar_fit_result) && out->struct_size != kFitResultFirstSize)
        return VELMAR_ERROR_STRUCT_SIZE;
    // Any bit outside the known stages or flags refuses the call, so a caller that uses a newer
    // flag learns that it has no effect here.
    if ((options.stages & ~velmar::kFitStages) != 0 ||
        (options.flags & ~static_cast<uint32_t>(VELMAR_FIT_ROBUST | VELMAR_FIT_ALLOW_UNCERTAIN |
                                                VELMAR_FIT_NO_START)) != 0)
        return VELMAR_ERROR_FLAGS;
    // A null list is fine as long as its capacity is 0; the caller then simply gets no outliers.
    if ((options.outliers == nullptr && options.outlier_capacity > 0))
        return VELMAR_ERROR_NULL_ARGUMENT;
#ifdef VELMARC_HAVE_FIT
    try
    {
        return FitHandle(*handle, pairs, n, options, out);
    }
    catch (...)
    {
        return VELMAR_ERROR_OUT_OF_MEMORY;
    }
#else
    return VELMAR_ERROR_NOT_AVAILABLE;
#endif
}

} // namespace

int32_t VELMAR_CALL velmar_fit(velmar_handle* handle, const velmar_pair* pairs, size_t n,
                               uint32_t stages, velmar_fit_result* out)
{
    velmar_fit_options options;
    // Clears every field, so the options this older form cannot express stay off: there is no
    // outlier list and its capacity is 0.
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.stages = stages;
    options.flags = VELMAR_FIT_ALLOW_UNCERTAIN;
    return FitChecked(handle, pairs, n, options, out);
}

int32_t VELMAR_CALL velmar_fit_with(velmar_handle* handle, const velmar_pair* pairs, size_t n,
                                    const velmar_fit_options* options, velmar_fit_result* out)
{
    if (options == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    // Checked before the struct is passed on, because FitChecked reads its fields without looking
    // at the size.
    if (options->struct_size != sizeof(velmar_fit_options))
        return VELMAR_ERROR_STRUCT_SIZE;
    return FitChecked(handle, pairs, n, *options, out);
}

int32_t VELMAR_CALL velmar_get_load_info(const velmar_handle* handle, velmar_load_info* out)
{
    if (handle == nullptr || out == nullptr)
        return VELMAR_ERROR_NULL_ARGUMENT;
    if (out->struct_size != sizeof(velmar_load_info))
        return VELMAR_ERROR_STRUCT_SIZE;
    // The handle has a report from its creation on, so this also works before any load.
    handle->m_pReport->Info(*out);
    return VELMAR_OK;
}

// The texts an entry points to belong to the report. They last until a load, new parameters or a
// fit replaces it, or the handle is destroyed; a caller that needs them longer has to copy them.
int32_t VELMAR_CALL velmar_get_key(const velmar_handle* handle, uint32_t index, velmar_key* out)
{
    return GetReportEntry(handle, index, out, &velmar::CLoadReport::KeyCount, &velmar::CLoadReport::Key);
}

int32_t VELMAR_CALL velmar_get_duplicate(const velmar_handle* handle, uint32_t index,
                                         velmar_duplicate* out)
{
    return GetReportEntry(handle, index, out, &velmar::CLoadReport::DuplicateCount, &velmar::CLoadReport::Duplicate);
}

int32_t VELMAR_CALL velmar_get_unknown_key(const velmar_handle* handle, uint32_t index,
                                           velmar_unknown_key* out)
{
    return GetReportEntry(handle, index, out, &velmar::CLoadReport::UnknownKeyCount, &velmar::CLoadReport::UnknownKey);
}

// The list can have entries without any file: setting parameters and a successful fit both build
// the warnings for their values.
int32_t VELMAR_CALL velmar_get_warning(const velmar_handle* handle, uint32_t index,
                                       velmar_warning* out)
{
    return GetReportEntry(handle, index, out, &velmar::CLoadReport::WarningCount, &velmar::CLoadReport::Warning);
}

const char* VELMAR_CALL velmar_load_message(const velmar_handle* handle)
{
    // Returns an empty text and not null, so the result can be printed without a check.
    if (handle == nullptr)
        return "";
    // The text belongs to the current report and ends with it, as soon as the next load or
    // configuration puts another in its place.
    return handle->m_pReport->Message();
}

} // extern "C"

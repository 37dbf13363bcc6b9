#include "Geometry.h"

#include "TextConvert.h"

#include <new>

namespace velmar
{
namespace tool
{

SAnalysis Analyse(const SSettings& settings)
{
    SAnalysis analysis;
    const velmar_parameters params = ToParameters(settings);
    velmar_handle* pHandle = nullptr;
    if (velmar_create_from_parameters(&params, &pHandle) != VELMAR_OK)
        throw std::bad_alloc();
    velmar_derived derived;
    derived.struct_size = sizeof derived;
    velmar_get_derived(pHandle, &derived);
    velmar_destroy(pHandle);

    analysis.dHalfDiagonal = derived.half_diagonal;
    analysis.nCentreX = derived.centre_x;
    analysis.nCentreY = derived.centre_y;
    analysis.bRotation = (derived.stages & VELMAR_STAGE_ROTATION) != 0;
    analysis.bSpherical = (derived.stages & VELMAR_STAGE_SPHERICAL) != 0;
    analysis.bEmptyImage = settings.nWidth == 0 && settings.nHeight == 0;
    for (int i = 0; i < 3; ++i)
        analysis.dLift[i] = derived.plane_points[i][2];
    analysis.bFlat = analysis.dLift[0] == 0.0 && analysis.dLift[1] == 0.0 && analysis.dLift[2] == 0.0;
    analysis.bFactorsKnown = derived.keystone_factor_min != 0.0;
    if (analysis.bFactorsKnown)
    {
        analysis.dMinFactor = derived.keystone_factor_min;
        analysis.dMaxFactor = derived.keystone_factor_max;
    }

    analysis.vecWarnings = WarningsOfValues(settings);
    for (const SWarning& warning : analysis.vecWarnings)
    {
        switch (warning.nCode)
        {
        case VELMAR_WARNING_NO_PIXELS: analysis.bNoPixels = true; break;
        case VELMAR_WARNING_SIZE_BEYOND_RANGE: analysis.bSizeBeyondRange = true; break;
        case VELMAR_WARNING_CORNER_BEYOND_SPHERE: analysis.bCornerBeyondSphere = true; break;
        case VELMAR_WARNING_KEYSTONE_COLLINEAR: analysis.bCollinear = true; break;
        case VELMAR_WARNING_PROJECTION_DISTANCE_ZERO: analysis.bZeroDistance = true; break;
        case VELMAR_WARNING_KEYSTONE_FOLDS: analysis.bFolds = true; break;
        default: break;
        }
    }
    return analysis;
}

std::vector<std::string> FileWarnings(const CParamFile& file)
{
    std::vector<std::string> vecWarnings;
    for (const SDuplicate& duplicate : file.Duplicates())
    {
        // The sentence of the C interface's load message for a repeat
        // (velmar_load_message), which names the line that counts and the
        // lines that are ignored.
        const bool bSection = duplicate.strKey.empty();
        std::string strWarning = bSection ? "section [" + TerminalSafe(duplicate.strSection) + "]"
                                          : "[" + TerminalSafe(duplicate.strSection) + "] " +
                                                TerminalSafe(duplicate.strKey);
        strWarning += " is given " +
                      (duplicate.nCount == 2 ? std::string("twice") : std::to_string(duplicate.nCount) + " times") +
                      ": line " + std::to_string(duplicate.nFirstLine) + " counts, and line " +
                      std::to_string(duplicate.nRepeatLine);
        const int nLater = duplicate.nCount - 2;
        if (nLater > 0)
            strWarning += " and " + std::to_string(nLater) + (nLater == 1 ? " later one are" : " later ones are");
        else
            strWarning += " is";
        strWarning += " ignored";
        if (bSection)
            strWarning += ", with the " + std::to_string(duplicate.nIgnoredKeys) +
                          (duplicate.nIgnoredKeys == 1 ? " key" : " keys") + (nLater > 0 ? " under them" : " under it");
        vecWarnings.push_back(strWarning);
    }
    for (const SUnknownKey& unknown : file.UnknownKeys())
    {
        std::string strWarning = "[" + TerminalSafe(unknown.strSection) + "] " +
                                 TerminalSafe(unknown.strKey) + " on line " +
                                 std::to_string(unknown.nLine) + " is not a key the library reads";
        if (!unknown.strSuggestion.empty())
            strWarning += "; did you mean " +
                          (unknown.strSuggestionSection == unknown.strSection
                               ? std::string()
                               : "[" + unknown.strSuggestionSection + "] ") +
                          unknown.strSuggestion + "?";
        vecWarnings.push_back(strWarning);
    }
    for (const SWarning& warning : file.Warnings())
        vecWarnings.push_back(TerminalSafe(warning.strMessage));
    return vecWarnings;
}

} // namespace tool
} // namespace velmar

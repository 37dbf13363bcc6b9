/*
 * Turns what the library reports about a set of parameters into plain structs and strings for the
 * tool's commands. Analyse builds a short-lived library handle, copies the derived values out of
 * it, then adds flags for the warnings it knows by code. FileWarnings takes the other way in: it
 * asks the loaded file for the library's text report and cuts it into lines.
 */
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
    // Any result but VELMAR_OK leaves this function as std::bad_alloc, so a caller gets either a
    // filled SAnalysis or an exception.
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
    // A minimum of exactly 0.0 stands for no known range; both factors then keep their default of
    // 1.0.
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
        // A code without a flag is still kept in vecWarnings.
        default: break;
        }
    }
    return analysis;
}

std::vector<std::string> FileWarnings(const CParamFile& file)
{
    std::vector<std::string> vecWarnings;
    std::string strLines;
    std::string strError;
    if (!file.Report(VELMAR_REPORT_WARNINGS, strLines, strError))
    {
        vecWarnings.push_back("the warnings cannot be listed: " + strError);
        return vecWarnings;
    }
    // One warning a line: every text from the file in them is terminal-safe.
    std::size_t nStart = 0;
    while (nStart < strLines.size())
    {
        const std::size_t nEnd = strLines.find('\n', nStart);
        // Without a final newline nEnd is npos, and substr cuts the huge count down to the rest of
        // the text. "a\nb" and "a\nb\n" both give two entries.
        vecWarnings.push_back(strLines.substr(nStart, nEnd - nStart));
        nStart = nEnd == std::string::npos ? strLines.size() : nEnd + 1;
    }
    return vecWarnings;
}

} // namespace tool
} // namespace velmar

// velmar invert: corrected points back to the raw points that the library
// corrects to them, from the arguments or from standard input, one output
// line for every argument or input line (the line handling of PointLines.h).
#include "InverseCommands.h"
#include "Messages.h"
#include "ParamFile.h"
#include "ParamMessages.h"
#include "PointLines.h"
#include "Progress.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

const char kszInvertUsage[] =
    "usage: velmar invert [--file FILE] [--nearest] [--echo] [X,Y ...]\n"
    "\n"
    "For each corrected point given as an argument or, with none, one a line on\n"
    "standard input, writes one line, in the same order: the raw point whose\n"
    "correction by the library is exactly X Y, or \"* *\" when there is none.\n"
    "Where several raw points give it, the one nearest the continuous inverse is\n"
    "written. Points and lines are read as by velmar correct: \"X Y\", \"X,Y\" or\n"
    "X and Y separated by a tab; a blank or \"#\" comment line is written as it\n"
    "is; a line that is not a point gets \"* *\" and a message with its number.\n"
    "  --file FILE  the parameter file (default: CorrectPara.ini)\n"
    "  --nearest    a point without an exact raw point gets the raw point, within\n"
    "               4 pixels of the continuous inverse, whose correction comes\n"
    "               closest\n"
    "  --echo       write \"X Y X' Y'\": each point before its raw point\n"
    "A raw point outside the raw image (x < 0 or x >= width, y < 0 or y >= height\n"
    "of FILE's image), where a camera frame has no pixel, is written with the word\n"
    "\"outside\" after it on its line (\"-80 -60 outside\"), and their count goes\n"
    "to standard error; the output keeps one line for each input line.\n"
    "Exit status: 0 all points inverted (\"* *\" included), 1 some input rejected\n"
    "or a search given up, 2 FILE cannot be opened or the output cannot be written.\n";

namespace
{

// The candidates kept from one exact search; more are counted only.
const std::uint32_t kMaxKept = 256;
// The window of --nearest around the continuous inverse.
const int kNearestReach = 4;

class CInverter
{
public:
    CInverter(const CParamFile& file, bool bNearest)
        : m_pHandle(file.Handle()), m_corrector(file.Corrector()), m_bNearest(bNearest), m_vecFound(kMaxKept)
    {
    }

    // The raw point for ptTarget, or false for "* *"; bGaveUp when the exact
    // search had too many candidates.
    bool Invert(const POINT& ptTarget, POINT& ptRaw, bool& bGaveUp)
    {
        bGaveUp = false;
        double dX = 0.0, dY = 0.0;
        const bool bContinuous = velmar_invert(m_pHandle, ptTarget.x, ptTarget.y, &dX, &dY) !=
                                 VELMAR_ERROR_NO_INVERSE;
        std::uint32_t nCount = 0;
        const std::int32_t nStatus =
            velmar_invert_exact(m_pHandle, ptTarget.x, ptTarget.y, m_vecFound.data(), kMaxKept, &nCount);
        if (nStatus == VELMAR_ERROR_SEARCH_TOO_LARGE)
        {
            bGaveUp = true;
            return false;
        }
        if (nStatus != VELMAR_OK)
            throw std::bad_alloc();
        if (nCount > 0)
        {
            const std::uint32_t nKept = nCount < kMaxKept ? nCount : kMaxKept;
            std::uint32_t nBest = 0;
            for (std::uint32_t i = 1; bContinuous && i < nKept; ++i)
                if (Distance2(m_vecFound[i], dX, dY) < Distance2(m_vecFound[nBest], dX, dY))
                    nBest = i;
            ptRaw.x = m_vecFound[nBest].x;
            ptRaw.y = m_vecFound[nBest].y;
            return true;
        }
        if (!m_bNearest || !bContinuous)
            return false;
        return Nearest(ptTarget, dX, dY, ptRaw);
    }

private:
    template <typename TPoint>
    static double Distance2(const TPoint& pt, double dX, double dY)
    {
        const double dDx = pt.x - dX;
        const double dDy = pt.y - dY;
        return dDx * dDx + dDy * dDy;
    }

    // The point of the window around (dX, dY) whose correction comes
    // closest to ptTarget; the nearer to (dX, dY) of two equal ones.
    bool Nearest(const POINT& ptTarget, double dX, double dY, POINT& ptRaw)
    {
        if (!(std::fabs(dX) < 2e9 && std::fabs(dY) < 2e9))
            return false;
        const long long nCx = static_cast<long long>(std::floor(dX + 0.5));
        const long long nCy = static_cast<long long>(std::floor(dY + 0.5));
        bool bAny = false;
        double dBestMiss = 0.0;
        double dBestDistance = 0.0;
        for (long long y = nCy - kNearestReach; y <= nCy + kNearestReach; ++y)
            for (long long x = nCx - kNearestReach; x <= nCx + kNearestReach; ++x)
            {
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
                    continue;
                POINT pt;
                pt.x = static_cast<int>(x);
                pt.y = static_cast<int>(y);
                const POINT ptResult = m_corrector.CoordCorrect(pt);
                // Each difference fits in 33 bits; its square needs a double.
                const double dDx = static_cast<double>(static_cast<long long>(ptResult.x) - ptTarget.x);
                const double dDy = static_cast<double>(static_cast<long long>(ptResult.y) - ptTarget.y);
                const double dMiss = dDx * dDx + dDy * dDy;
                const double dDistance = Distance2(pt, dX, dY);
                if (!bAny || dMiss < dBestMiss || (dMiss == dBestMiss && dDistance < dBestDistance))
                {
                    bAny = true;
                    dBestMiss = dMiss;
                    dBestDistance = dDistance;
                    ptRaw = pt;
                }
            }
        return bAny;
    }

    const velmar_handle* m_pHandle;
    CCorrector m_corrector;
    bool m_bNearest;
    std::vector<velmar_point> m_vecFound;
};

// Each point given: its raw point, "* *", or a rejection when the search
// gave up.
class CInversion : public CPointHandler
{
public:
    CInversion(CInverter& inverter, int nWidth, int nHeight)
        : m_inverter(inverter), m_nWidth(nWidth), m_nHeight(nHeight)
    {
    }

    void Point(CPointLines& lines, long long nNumber, const POINT& ptTarget) override
    {
        POINT ptRaw = {0, 0};
        bool bGaveUp = false;
        const bool bFound = m_inverter.Invert(ptTarget, ptRaw, bGaveUp);
        if (bGaveUp)
            lines.Reject(nNumber, "too many raw points could give " + std::to_string(ptTarget.x) + " " +
                                      std::to_string(ptTarget.y) +
                                      " to try them all (a fold of the keystone plane, or the limits of "
                                      "the 32-bit range)");
        else if (bFound && IsInside(ptRaw))
            lines.WritePoint(ptTarget, ptRaw);
        else if (bFound)
        {
            ++m_nOutside;
            lines.WritePoint(ptTarget, ptRaw, kszOutside);
        }
        else
            lines.WriteFailed();
    }

    int Finish(int nStatus) override
    {
        if (m_nOutside > 0)
            Message("invert", std::to_string(m_nOutside) +
                                  (m_nOutside == 1 ? " raw point lies" : " raw points lie") +
                                  " outside the raw image (marked \"" + kszOutside + "\")");
        return nStatus;
    }

private:
    static constexpr const char* kszOutside = "outside";

    bool IsInside(const POINT& pt) const
    {
        return pt.x >= 0 && pt.x < m_nWidth && pt.y >= 0 && pt.y < m_nHeight;
    }

    CInverter& m_inverter;
    int m_nWidth;
    int m_nHeight;
    long long m_nOutside = 0;
};

} // namespace

int RunInvert(const SCommandLine& cmd)
{
    CParamFile file;
    if (!LoadForCommand("invert", cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName), file))
        return kExitFailure;
    CInverter inverter(file, cmd.bNearest);
    CInversion inversion(inverter, file.Settings().nWidth, file.Settings().nHeight);
    CPointLines lines("invert", cmd.bEcho);
    // An exact search can take a tenth of a second (a file that shrinks the
    // image strongly); many points show how far it has come.
    CProgress progress("invert");
    lines.ShowProgress(&progress);
    return lines.Run(cmd.vecOperands, inversion);
}

} // namespace tool
} // namespace velmar

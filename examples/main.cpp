// A host of the library: loads "CorrectPara.ini" from the current folder and
// prints where a few image points land after correction.
//
//   velmar_example            corrects the image corners, centre and edge midpoints
//   velmar_example X,Y ...    corrects the given points
#include <Velmar.h>

#include <cstdio>
#include <cstdlib>

namespace
{

bool ParsePoint(const char* pszText, POINT& pt)
{
    long nX = 0;
    long nY = 0;
    char cExtra = 0;
    if (std::sscanf(pszText, "%ld,%ld%c", &nX, &nY, &cExtra) != 2)
        return false;
    if (nX < -2147483647L - 1 || nX > 2147483647L || nY < -2147483647L - 1 || nY > 2147483647L)
        return false;
    pt.x = static_cast<int>(nX);
    pt.y = static_cast<int>(nY);
    return true;
}

void PrintCorrected(CVelmar& velmar, POINT pt)
{
    const POINT corrected = velmar.CoordCorrect(pt);
    std::printf("(%d, %d) -> (%d, %d)\n", static_cast<int>(pt.x), static_cast<int>(pt.y),
                static_cast<int>(corrected.x), static_cast<int>(corrected.y));
}

} // namespace

int main(int argc, char** argv)
{
    CVelmar velmar;
    if (!velmar.ReadInitPara())
    {
        std::fprintf(stderr, "velmar_example: cannot read CorrectPara.ini in the current folder\n");
        return 2;
    }

    if (argc > 1)
    {
        for (int i = 1; i < argc; ++i)
        {
            POINT pt;
            if (!ParsePoint(argv[i], pt))
            {
                std::fprintf(stderr, "velmar_example: not a point X,Y: %s\n", argv[i]);
                return 1;
            }
            PrintCorrected(velmar, pt);
        }
        return 0;
    }

    // The example file's image is 640 x 480.
    const int nPoints[][2] = {{0, 0},     {320, 0},   {639, 0},   {0, 240}, {320, 240},
                              {639, 240}, {0, 479},   {320, 479}, {639, 479}};
    for (const auto& nPoint : nPoints)
    {
        POINT pt;
        pt.x = nPoint[0];
        pt.y = nPoint[1];
        PrintCorrected(velmar, pt);
    }
    return 0;
}

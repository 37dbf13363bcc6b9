// What the benchmark and the instruction-count driver share: the correction
// configurations, the points they correct, the floors they are held against,
// and the parameter files that loading is timed on.
#ifndef VELMAR_BENCH_SUPPORT_H
#define VELMAR_BENCH_SUPPORT_H

#include "Velmar.h"

#include <string>
#include <vector>

enum EConfig
{
    kConfigPassThrough,
    kConfigRotation,
    kConfigSpherical,
    kConfigKeystone,
    kConfigChain,
    kConfigCount
};

// The fields of a prepared object that the chain reads per point, copied out
// so that a floor reads them from plain memory.
struct SPlainParams
{
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    bool bKeystone;
    float fAx, fAy, fAz;
    float fNx, fNy, fNz;
};

// A floor: the configuration's arithmetic written plainly, in one function
// that is never inlined into the loop that calls it.
typedef POINT (*PFloorFunc)(const SPlainParams& params, POINT pt);

#if defined(_WIN32)
#  if defined(VELMAR_BUILDING_FLOORS)
#    define VELMAR_FLOOR_API __declspec(dllexport)
#  else
#    define VELMAR_FLOOR_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_FLOOR_API __attribute__((visibility("default")))
#endif

// The floors, one per configuration (Floors.cpp): the three switches tested
// per call as the chain tests them, and the arithmetic of the configuration's
// stages. Each aborts when given another configuration.
VELMAR_FLOOR_API POINT FloorPassThrough(const SPlainParams& params, POINT pt);
VELMAR_FLOOR_API POINT FloorRotation(const SPlainParams& params, POINT pt);
VELMAR_FLOOR_API POINT FloorSpherical(const SPlainParams& params, POINT pt);
VELMAR_FLOOR_API POINT FloorKeystone(const SPlainParams& params, POINT pt);
VELMAR_FLOOR_API POINT FloorChain(const SPlainParams& params, POINT pt);

// Short name of a configuration ("rotation"), for benchmark names and the
// command line of the driver; nullptr past the last one.
const char* ConfigName(int nConfig);
// The configuration named strName; kConfigCount when there is none.
EConfig ConfigFromName(const std::string& strName);
// The floor of a configuration, for calls through a pointer.
PFloorFunc ConfigFloor(EConfig eConfig);

// A fresh folder that is the current folder for the object's lifetime:
// ReadInitPara opens "CorrectPara.ini" in the current folder.
class CBenchFolder
{
public:
    CBenchFolder();
    ~CBenchFolder();
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;

    // Writes strBytes as "CorrectPara.ini"; false when it cannot be written.
    bool WriteParams(const std::string& strBytes) const;

private:
    std::string m_strPath;
    std::string m_strPrevious;
};

// Loads velmar in configuration eConfig from a parameter file written in a
// scratch folder and copies the fields that the floors read into params.
// False when loading fails.
bool PrepareConfig(EConfig eConfig, CVelmar& velmar, SPlainParams& params);

// Points spread over the 640 x 480 image: the centres of its 10 x 10 pixel
// cells, row by row, as a host that corrects an image visits them. None is
// the image centre, where the spherical arithmetic divides 0 by 0.
const std::vector<POINT>& ImagePoints();

// The example parameter file of the source tree when it can be read, else a
// file with the same values.
std::string ExampleParamText();

// A parameter file of about nLines lines: unrelated sections, keys and
// comments first, then the two sections that loading reads.
std::string PaddedParamText(int nLines);

#endif

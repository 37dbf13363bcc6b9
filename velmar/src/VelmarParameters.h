// The names of the parameter file "CorrectPara.ini", as GBK bytes, in the
// order in which CVelmar::ReadInitPara reads them.
//
// Header-only: it defines constants and adds nothing to the library's
// interface. Tools that inspect a parameter file use the same table as the
// library, so the two can never disagree on a name.
#ifndef VELMAR_PARAMETERS_H
#define VELMAR_PARAMETERS_H

namespace velmar
{

// The sources stay ASCII so that no compiler's idea of the source encoding can
// change the bytes.
const char kszAcquisition[] = "\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD"; // 采集参数
const char kszCorrection[] = "\xD0\xA3\xD5\xFD\xB2\xCE\xCA\xFD";  // 校正参数

enum EParamType
{
    kParamInt,
    kParamFloat
};

struct SParamName
{
    const char* pszSection; // GBK
    const char* pszKey;     // GBK
    EParamType eType;
    const char* pszGloss;   // English
    const char* pszUnit;
};

#define VELMAR_KEYSTONE_KEY "\xCC\xDD\xD0\xCE\xD0\xA3\xD5\xFD\xC6\xBD\xC3\xE6\xB5\xE3" // 梯形校正平面点

// The fifteen reads of loading, in their order.
const SParamName kParamNames[15] = {
    {kszAcquisition, "\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8", kParamInt, "image width", "pixels"},   // 图像宽度
    {kszAcquisition, "\xCD\xBC\xCF\xF1\xB8\xDF\xB6\xC8", kParamInt, "image height", "pixels"},  // 图像高度
    {kszCorrection, "\xD0\xFD\xD7\xAA\xBD\xC7\xB6\xC8", kParamFloat, "rotation angle", "degrees"}, // 旋转角度
    {kszCorrection, "\xB1\xE4\xD0\xCE\xC7\xF2\xC3\xE6\xB0\xEB\xBE\xB6", kParamInt,             // 变形球面半径
     "radius of the distortion sphere", "pixels"},
    {kszCorrection,                                                                           // 投影点到投影平面距离
     "\xCD\xB6\xD3\xB0\xB5\xE3\xB5\xBD\xCD\xB6\xD3\xB0\xC6\xBD\xC3\xE6\xBE\xE0\xC0\xEB", kParamInt,
     "distance from the projection point to the projection plane", "pixels"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "Ax", kParamInt, "keystone plane point A, x", "pixels, centred"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "Ay", kParamInt, "keystone plane point A, y", "pixels, centred"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "Bx", kParamInt, "keystone plane point B, x", "pixels, centred"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "By", kParamInt, "keystone plane point B, y", "pixels, centred"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "Cx", kParamInt, "keystone plane point C, x", "pixels, centred"},
    {kszCorrection, VELMAR_KEYSTONE_KEY "Cy", kParamInt, "keystone plane point C, y", "pixels, centred"},
    {kszCorrection, "X\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD", kParamFloat,           // X方向切变系数
     "shear coefficient, X direction (stored, no effect)", "coefficient"},
    {kszCorrection, "Y\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD", kParamFloat,           // Y方向切变系数
     "shear coefficient, Y direction (stored, no effect)", "coefficient"},
    {kszCorrection, "X\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD", kParamFloat,           // X方向缩放系数
     "scale coefficient, X direction (stored, no effect)", "coefficient"},
    {kszCorrection, "Y\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD", kParamFloat,           // Y方向缩放系数
     "scale coefficient, Y direction (stored, no effect)", "coefficient"},
};

#undef VELMAR_KEYSTONE_KEY

// Indices into kParamNames.
enum EParamIndex
{
    kImageWidth,
    kImageHeight,
    kRotateAngle,
    kSphereRadius,
    kProjDistance,
    kKeystoneAx,
    kKeystoneAy,
    kKeystoneBx,
    kKeystoneBy,
    kKeystoneCx,
    kKeystoneCy,
    kShearX,
    kShearY,
    kScaleX,
    kScaleY,
    kParamCount
};

} // namespace velmar

#endif

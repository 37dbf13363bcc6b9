# The eleven members of CVelmar as a demangler names them: the whole export
# table of the correction library on every platform whose names follow
# GCC's C++ ABI.
set(VELMAR_MEMBERS
  "CVelmar::CVelmar()"
  "CVelmar::CVelmar(CVelmar const&)"
  "CVelmar::~CVelmar()"
  "CVelmar::operator=(CVelmar const&)"
  "CVelmar::ReadInitPara()"
  "CVelmar::CoordCorrect(tagPOINT)"
  "CVelmar::RotateOp(tagPOINT)"
  "CVelmar::SphericalCorrection(tagPOINT)"
  "CVelmar::Keystone(tagPOINT)"
  "CVelmar::ScreenToDescartes(tagPOINT const&)"
  "CVelmar::DescartesToScreen(tagPOINT const&)")

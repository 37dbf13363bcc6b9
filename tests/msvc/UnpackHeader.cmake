# Writes Velmar.h (IN) without its #pragma pack lines and without the
# alignments of its members to OUT: the header as it would be without the
# measures that make its layout independent of a host's packing.
file(READ ${IN} text)
string(REGEX REPLACE "#pragma pack[^\n]*\n" "" text "${text}")
string(REPLACE "__attribute__((aligned(8)))" "" text "${text}")
file(WRITE ${OUT} "${text}")

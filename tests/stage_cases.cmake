# The shared table of cases of the stages and the chain (StageCases.h), which
# the MSVC-ABI test host reads as well.
velmar_add_test(test_stage_cases test_stage_cases.cpp)

# The parameter-file reader: its behaviour through the public interface, the
# decimal conversion against the C++ library's, and the file encodings.
velmar_add_test(test_orvane test_orvane.cpp)
velmar_add_test(test_orvane_encoding test_orvane_encoding.cpp)
# The conversion is internal to the reader: its test links the sources
# statically.
velmar_add_test(test_orvane_float test_orvane_float.cpp LIBS orvane_embedded)
# The entries, the summary and the load status.
velmar_add_test(test_orvane_entries test_orvane_entries.cpp)
# The name table's hash and bounds (with a hash key fixed by the test, which
# only the static library allows) and the GBK-to-UTF-8 converter are
# internal: their test links the sources statically.
velmar_add_test(test_orvane_internal test_orvane_internal.cpp LIBS orvane_embedded)

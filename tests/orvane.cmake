# The parameter-file reader: its behaviour through the public interface, the
# decimal conversion against the C++ library's, and the file encodings.
velmar_add_test(test_orvane test_orvane.cpp)
velmar_add_test(test_orvane_encoding test_orvane_encoding.cpp)
# The conversion is internal to the reader: its test links the sources
# statically.
velmar_add_test(test_orvane_float test_orvane_float.cpp LIBS orvane_internal)

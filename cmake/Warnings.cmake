add_library(champbinds_warnings INTERFACE)
if(MSVC)
  target_compile_options(champbinds_warnings INTERFACE /W4 $<$<BOOL:${CHAMPBINDS_WERROR}>:/WX>)
else()
  target_compile_options(champbinds_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${CHAMPBINDS_WERROR}>:-Werror>)
endif()

# Warnings are errors in every target of ours.
add_compile_options(
  -Wall -Wextra -Werror -Wshadow -Wformat=2 -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast)

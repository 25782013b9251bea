# cmake -DIN=<text file> -DOUT=<cpp file> -DNAMESPACE=<ns> -DNAME=<function> -P embed_text.cmake
# Writes a C++ file defining `std::string_view NAMESPACE::NAME()` that returns the file's text.
file(READ "${IN}" content)
file(WRITE "${OUT}"
  "#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nstd::string_view ${NAME}() {\n"
  "    static constexpr std::string_view text = R\"yelto_embed(${content})yelto_embed\";\n"
  "    return text;\n}\n\n}  // namespace ${NAMESPACE}\n")

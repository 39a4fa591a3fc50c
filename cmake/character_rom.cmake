# The PC's character generator: the 8x16 font of data/pc-font.bin (text mode) and the 8x8 font
# of data/pc-font-8x8.bin (the teletype in graphics mode), built into the stand-in PC as the ROM
# of its VGA, written as C++ arrays at configure time (and again whenever a font file changes).
function(pojedynek_character_rom_array font bytes_wanted name out_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${font})
  file(SIZE ${font} size)
  if(NOT size EQUAL bytes_wanted)
    math(EXPR rows "${bytes_wanted} / 256")
    message(FATAL_ERROR
            "${font}: ${size} bytes, not the ${bytes_wanted} of 256 glyphs of ${rows} rows")
  endif()
  file(READ ${font} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out_var} "const ${name} = {${bytes}};\n" PARENT_SCOPE)
endfunction()

function(pojedynek_character_rom font font8x8 out)
  pojedynek_character_rom_array(${font} 4096 "CharacterSet kCharacterRom" rom16)
  pojedynek_character_rom_array(${font8x8} 2048 "CharacterSet8x8 kCharacterRom8x8" rom8)
  set(text "// Made by cmake/character_rom.cmake from data/pc-font.bin and data/pc-font-8x8.bin.\n")
  string(APPEND text "#include \"pc/character_rom.h\"\n\nnamespace pc {\n")
  string(APPEND text "${rom16}${rom8}}  // namespace pc\n")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
endfunction()

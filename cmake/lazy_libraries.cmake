# yelto_lazy_libraries(TARGET RESOLVER source LIBRARIES path...): the executable TARGET loads these
# shared libraries on its first call into each of them instead of at start. RESOLVER is the source
# that defines yelto_lazy_resolve.
#
# Most commands never touch text recognition, the screen, the accessibility bus or HTTP, yet
# their libraries and some sixty dependencies (many linked with immediate binding) were mapped
# and relocated before main on every run. Each exported function of a listed library gets a
# hidden weak stub in the executable: the first call dlopens the library by its soname, finds
# the function and patches the stub's slot; later calls are one indirect jump. The stubs are
# object code, so they take the place of the libraries at link time, and --as-needed then drops
# the libraries from the start-up list. A reference the stubs cannot take (a data symbol) still
# resolves from the real library, which is then loaded at start as before.
#
# Nothing in the stubs needs the loader: a slot starts as zero in .bss and the stub tests it, and
# the function's and library's names are found through offsets fixed at link time. Slots that held
# addresses took three relocations each (some 11,000 for yelto) and made every page of them a
# private copy at every start.
#
# x86-64 Linux only; elsewhere the executable links the libraries as usual.
function(yelto_lazy_libraries target)
  cmake_parse_arguments(A "" "RESOLVER" "LIBRARIES" ${ARGN})
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    return()
  endif()
  if(NOT CMAKE_NM OR NOT CMAKE_OBJDUMP)
    message(WARNING "nm or objdump not found: ${target} loads every library at start")
    return()
  endif()

  set(asm "")
  set(index 0)
  set(libraries "")
  foreach(library IN LISTS A_LIBRARIES)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed
                    ERROR_QUIET)
    if(failed OR NOT dynamic MATCHES "SONAME +([^\n ]+)")
      continue()
    endif()
    set(soname ${CMAKE_MATCH_1})
    list(APPEND libraries ${soname})
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only --format=posix ${library} OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      continue()
    endif()
    # Functions of the default version only; weak ones (inline C++) may also live in our code.
    string(REPLACE "\n" ";" symbols "${symbols}")
    list(FILTER symbols INCLUDE REGEX "^[A-Za-z_][A-Za-z0-9_]*(@@[^ ]+)? T ")
    list(TRANSFORM symbols REPLACE "^([A-Za-z0-9_]+).*$" "\\1")
    list(FILTER symbols EXCLUDE REGEX "^(_init|_fini)$")
    # Functions the program defines in place of the library's keep their own, exported, definition:
    # a hidden stub of the same name would hide it.
    get_property(overrides GLOBAL PROPERTY YELTO_LIBRARY_OVERRIDES)
    if(overrides)
      list(REMOVE_ITEM symbols ${overrides})
    endif()
    if(NOT symbols)
      continue()
    endif()
    # Every stub and its slot in sections of their own, so --gc-sections keeps only those used.
    # A stub jumps through its slot once the slot is set; before that it hands its entry (the
    # slot, the name, the library, each as an offset from its own field) to yelto_lazy_bind.
    list(TRANSFORM symbols REPLACE "^(.+)$"
         "\t.section .text.yelto_lazy.\\1,\"ax\",@progbits\n\t.weak \\1\n\t.hidden \\1\n\t.type \\1,@function\n\\1:\n\tmovq .Lslot_\\1(%rip), %r11\n\ttestq %r11, %r11\n\tjz .Lbind_\\1\n\tjmp *%r11\n.Lbind_\\1:\n\tleaq .Lentry_\\1(%rip), %r11\n\tjmp yelto_lazy_bind\n\t.size \\1, .-\\1\n\t.section .bss.yelto_lazy.\\1,\"aw\",@nobits\n\t.p2align 3\n.Lslot_\\1:\n\t.zero 8\n\t.section .rodata.yelto_lazy.\\1,\"a\",@progbits\n\t.p2align 2\n.Lentry_\\1:\n\t.long .Lslot_\\1 - .\n\t.long .Lname_\\1 - .\n\t.long .Llibrary_${index} - .\n.Lname_\\1:\n\t.asciz \"\\1\"\n")
    list(JOIN symbols "" stubs)
    string(APPEND asm "\t.section .rodata.yelto_lazy.library.${index},\"a\",@progbits\n.Llibrary_${index}:\n"
                      "\t.asciz \"${soname}\"\n${stubs}")
    math(EXPR index "${index} + 1")
  endforeach()

  # The first call through a stub: keep the argument registers (and %al for variadic calls),
  # ask yelto_lazy_resolve for the function (%r11 holds the stub's entry), then jump to it as if
  # called directly.
  string(APPEND asm [[
	.text
	.p2align 4
	.hidden yelto_lazy_bind
	.type yelto_lazy_bind,@function
yelto_lazy_bind:
	pushq %rdi
	pushq %rsi
	pushq %rdx
	pushq %rcx
	pushq %r8
	pushq %r9
	pushq %rax
	pushq %r10
	subq $136, %rsp
	movdqu %xmm0, 0(%rsp)
	movdqu %xmm1, 16(%rsp)
	movdqu %xmm2, 32(%rsp)
	movdqu %xmm3, 48(%rsp)
	movdqu %xmm4, 64(%rsp)
	movdqu %xmm5, 80(%rsp)
	movdqu %xmm6, 96(%rsp)
	movdqu %xmm7, 112(%rsp)
	movq %r11, %rdi
	call yelto_lazy_resolve
	movq %rax, %r11
	movdqu 0(%rsp), %xmm0
	movdqu 16(%rsp), %xmm1
	movdqu 32(%rsp), %xmm2
	movdqu 48(%rsp), %xmm3
	movdqu 64(%rsp), %xmm4
	movdqu 80(%rsp), %xmm5
	movdqu 96(%rsp), %xmm6
	movdqu 112(%rsp), %xmm7
	addq $136, %rsp
	popq %r10
	popq %rax
	popq %r9
	popq %r8
	popq %rcx
	popq %rdx
	popq %rsi
	popq %rdi
	jmp *%r11
	.size yelto_lazy_bind, .-yelto_lazy_bind
]])

  # C++ with a top-level asm block, so no other language needs enabling; written only when it
  # changes, so that configuring again does not relink.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy_stubs.cpp)
  set(source "// Generated by cmake/lazy_libraries.cmake for ${target}.\nasm(R\"yelto_lazy(\n${asm})yelto_lazy\");\n")
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL source)
    file(WRITE ${file} "${source}")
  endif()
  target_sources(${target} PRIVATE ${file} ${A_RESOLVER})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--gc-sections)
  set_property(TARGET ${target} PROPERTY YELTO_LAZY_LIBRARIES "${libraries}")
endfunction()

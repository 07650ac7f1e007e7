# The sanitizer build of the tests (scripts/sanitize.sh, in ./build-asan):
# every library, test and the program itself get AddressSanitizer and
# UndefinedBehaviorSanitizer. A test passes in the plain build even when it
# reads freed memory; here that stops it. Undefined behaviour stops the
# process too, so a report is never lost in a log.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# Whatever the build type: -O1 is what the sanitizers are meant for, and
# line tables are all their reports need. Both halve the build's time.
add_compile_options(-O1 -g1)

# Empties a test's working directory DIR: the test starts from its own
# fresh files, whatever an earlier run left there.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

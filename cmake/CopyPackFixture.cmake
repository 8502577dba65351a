# Copies the file SOURCE into the packs folder DESTINATION (made when missing) in the mode the
# engine takes a pack's file and folder in: writable by the owner alone. A plain copy keeps the
# source's mode, which is 0664 in sources unpacked from a release archive, and a folder made under
# the umask 002 is 0775; the engine refuses either where the group is not the owner's own.
#   cmake -DSOURCE=<file> -DDESTINATION=<folder> -P CopyPackFixture.cmake
if(NOT SOURCE OR NOT DESTINATION)
    message(FATAL_ERROR "CopyPackFixture.cmake needs -DSOURCE=<file> -DDESTINATION=<folder>")
endif()
file(MAKE_DIRECTORY "${DESTINATION}")
file(CHMOD "${DESTINATION}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${SOURCE}" DESTINATION "${DESTINATION}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

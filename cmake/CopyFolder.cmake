# cmake -DSOURCE=<folder> -DDESTINATION=<folder> -P CopyFolder.cmake
# Replaces DESTINATION with a copy of SOURCE (empty when SOURCE is missing).
file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})
if(EXISTS ${SOURCE})
  file(COPY ${SOURCE}/ DESTINATION ${DESTINATION})
endif()

# cmake -P: a "disk image" holding one signed application bundle, made with the build's
# own codesign and hdiutil stand-ins.
#   -DNAME=<bundle name> -DIDENTIFIER=<bundle id> -DVERSION=<short version>
#   -DEXECUTABLE=<program to put in Contents/MacOS> -DCODESIGN=<stand-in> -DHDIUTIL=<stand-in>
#   -DWORK=<scratch folder> -DIMAGE=<image to write>

file(REMOVE_RECURSE ${WORK})
set(contents ${WORK}/${NAME}.app/Contents)
file(WRITE ${contents}/Info.plist "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
	<key>CFBundleExecutable</key>
	<string>${NAME}</string>
	<key>CFBundleIdentifier</key>
	<string>${IDENTIFIER}</string>
	<key>CFBundleName</key>
	<string>${NAME}</string>
	<key>CFBundleShortVersionString</key>
	<string>${VERSION}</string>
</dict>
</plist>
")
file(MAKE_DIRECTORY ${contents}/MacOS)
file(COPY_FILE ${EXECUTABLE} ${contents}/MacOS/${NAME})

function(run_standin)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${message}")
  endif()
endfunction()

run_standin(${CODESIGN} --sign - ${WORK}/${NAME}.app)
file(REMOVE ${IMAGE})
run_standin(${HDIUTIL} create -srcfolder ${WORK} ${IMAGE})

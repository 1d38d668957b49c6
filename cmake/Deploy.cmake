# Files the program expects beside its binary: the settings, the static files, the user
# manual and the TLS certificate (made here when missing; never committed).
file(MAKE_DIRECTORY ${KD_BIN_DIR})
add_custom_target(kd_deploy ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${CMAKE_SOURCE_DIR}/deploy/kdserver.conf ${KD_BIN_DIR}/kdserver.conf
  # It holds the certificate pass phrase and the command key: its owner's only.
  COMMAND chmod 600 ${KD_BIN_DIR}/kdserver.conf
  COMMAND ${CMAKE_COMMAND} -E copy_directory
          ${CMAKE_SOURCE_DIR}/deploy/Server_Files ${KD_BIN_DIR}/Server_Files
  COMMAND ${CMAKE_COMMAND} -E copy_directory
          ${CMAKE_SOURCE_DIR}/deploy/User_Manual ${KD_BIN_DIR}/User_Manual
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/make-certificate.sh
          ${KD_BIN_DIR}/kdserver.conf ${KD_BIN_DIR}/certificatefilepk_lite.crt
  COMMENT "Placing kdserver.conf, Server_Files, User_Manual and the certificate beside the binary"
  VERBATIM)

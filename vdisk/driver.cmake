# Driver control of libTessarin: talks to the disk daemon (tessarind/) through the
# client library of its socket protocol.
if(TARGET Tessarin)
  target_sources(Tessarin PRIVATE
    src/driver_control.cpp
    src/driver_port.cpp
    src/driver_exports.cpp
  )
  target_link_libraries(Tessarin PRIVATE tessarin_client warden_platform)
endif()

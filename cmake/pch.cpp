// Owner of the shared precompiled header (cmake/build_speed.cmake); holds no code.

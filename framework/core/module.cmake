# Actions carry their arguments as JSON.
target_link_libraries(${ULVO_TARGET} PUBLIC nlohmann_json::nlohmann_json)

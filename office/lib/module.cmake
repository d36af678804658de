# The shell keeps each tab's document view and shows notices on the window root.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_lok_view ulvo_ivra_component ulvo_ui)

# Pasted images are outside input: only the checked decoders of base/image read them.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_image)

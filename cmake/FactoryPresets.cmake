# The factory presets as host preset files, written at build time by quellspan-factory-presets from the
# factory table it links:
# - LV2: presets.ttl in the bundle, announced in manifest.ttl. JUCE writes the manifest in a post-build step
#   of the LV2 target; ours is added after it, so it runs after it on every relink.
# - VST3: one .vstpreset per preset in presets/vst3/<company>/<product>/<category>/ of the build tree, the
#   layout below a VST3 preset folder (~/.vst3/presets, /usr/share/vst3/presets), with the category in
#   each file's meta-information too.

if(NOT TARGET VelmoraQuellspan_LV2 AND NOT TARGET VelmoraQuellspan_VST3)
    return()
endif()

# The tool instantiates the processor: its preset scan gets a home of its own, not the builder's.
set(QSP_PRESET_TOOL_HOME "${CMAKE_BINARY_DIR}/factory-presets-home")
set(QSP_PRESET_TOOL ${CMAKE_COMMAND} -E env "HOME=${QSP_PRESET_TOOL_HOME}" "XDG_CONFIG_HOME=${QSP_PRESET_TOOL_HOME}/.config"
    $<TARGET_FILE:quellspan-factory-presets>)

if(TARGET VelmoraQuellspan_LV2)
    add_dependencies(VelmoraQuellspan_LV2 quellspan-factory-presets)
    # A changed tool (a changed factory table) relinks the plug-in, which reruns both post-build steps.
    set_property(TARGET VelmoraQuellspan_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:quellspan-factory-presets>)
    add_custom_command(TARGET VelmoraQuellspan_LV2 POST_BUILD
        COMMAND ${QSP_PRESET_TOOL} lv2 "$<TARGET_FILE_DIR:VelmoraQuellspan_LV2>" "${QSP_LV2_URI}"
        VERBATIM)
endif()

if(TARGET VelmoraQuellspan_VST3)
    set(QSP_VST3_PRESET_DIR "${CMAKE_BINARY_DIR}/presets/vst3/${QSP_COMPANY_NAME}/${QSP_PRODUCT_NAME}")
    set(QSP_VST3_PRESET_STAMP "${CMAKE_BINARY_DIR}/presets/vst3.stamp")
    add_custom_command(OUTPUT "${QSP_VST3_PRESET_STAMP}"
        COMMAND ${QSP_PRESET_TOOL} vst3 "${QSP_VST3_PRESET_DIR}" "${QSP_MANUFACTURER_CODE}" "${QSP_PLUGIN_CODE}"
                "${QSP_VST3_CATEGORY}"
        COMMAND ${CMAKE_COMMAND} -E touch "${QSP_VST3_PRESET_STAMP}"
        DEPENDS quellspan-factory-presets
        COMMENT "Writing the factory presets as .vstpreset files"
        VERBATIM)
    add_custom_target(VelmoraQuellspan_VST3_Presets ALL DEPENDS "${QSP_VST3_PRESET_STAMP}")
    add_dependencies(VelmoraQuellspan_VST3 VelmoraQuellspan_VST3_Presets)
endif()

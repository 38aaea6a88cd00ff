# The product: one static library (the plug-in's shared code) that the plug-in formats, the tests, the
# benchmarks and the tools link. The format targets add only JUCE's wrappers.

set(QSP_FORMATS "")
if(QSP_BUILD_PLUGINS)
    if(APPLE)
        set(QSP_FORMATS AU VST3 Standalone)
    else()
        set(QSP_FORMATS VST3 LV2 Standalone)
    endif()
endif()

set(QSP_VST3_CATEGORIES Fx Dynamics)
juce_add_plugin(VelmoraQuellspan
    PRODUCT_NAME "${QSP_PRODUCT_NAME}"
    COMPANY_NAME "${QSP_COMPANY_NAME}"
    COMPANY_EMAIL "${QSP_COMPANY_EMAIL}"
    COMPANY_WEBSITE "${QSP_COMPANY_WEBSITE}"
    BUNDLE_ID "${QSP_BUNDLE_ID}"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE "${QSP_MANUFACTURER_CODE}"
    PLUGIN_CODE "${QSP_PLUGIN_CODE}"
    LV2URI "${QSP_LV2_URI}"
    FORMATS ${QSP_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES ${QSP_VST3_CATEGORIES})
# The plug-in's class category as VST3 writes it ("Fx|Dynamics"), for the factory presets' meta-information.
list(JOIN QSP_VST3_CATEGORIES "|" QSP_VST3_CATEGORY)

# JUCE's recommended warnings for our own code only (the product, tests, tools and benchmarks), never for
# JUCE's modules; with QSP_WARNINGS_AS_ERRORS a warning in our code fails the build instead of scrolling by.
set(QSP_WARNING_FLAGS
    "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>"
    "$<$<BOOL:${QSP_WARNINGS_AS_ERRORS}>:-Werror>")

# Our code is compiled in object libraries of its own, with our warnings, and goes into the plug-in's
# shared code (the target JUCE makes, which compiles JUCE's modules) as objects: so no warning flag or
# property lands on JUCE's files, and every source is compiled once.

# Code that needs no GUI: JUCE's core, audio-basics and dsp headers only. JUCE's module code is compiled by
# the target that links these objects in (the plug-in's shared code, or the DSP test binary, which links
# them with those JUCE modules alone).
function(qsp_add_gui_free_objects name)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/source" "${QSP_JUCE_DIR}/modules")
    target_compile_definitions(${name} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0)
    target_link_libraries(${name} PUBLIC juce::juce_recommended_config_flags)
    target_compile_options(${name} PRIVATE ${QSP_WARNING_FLAGS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN TRUE)
endfunction()

# The DSP engine.
qsp_add_gui_free_objects(qsp_dsp
    source/dsp/AutoSensitivity.cpp
    source/dsp/EnvelopeBank.cpp
    source/dsp/FftPlan.cpp
    source/dsp/RangeWeights.cpp
    source/dsp/SpectralDucker.cpp
    source/dsp/SpectralGain.cpp
    source/dsp/SpectrumAnalyser.cpp
    source/dsp/StftEngine.cpp
    source/dsp/VectorOps.cpp)
# The loops over bins and samples are written for the auto-vectoriser, which may turn their selects and
# square roots into vector code only when floating-point operations cannot trap or set errno. The engine
# reads neither the floating-point exception flags nor errno.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(qsp_dsp PRIVATE -fno-math-errno -fno-trapping-math)
endif()

# The parameter table: what the host's parameters are and which engine setting each drives.
qsp_add_gui_free_objects(qsp_parameters source/parameters/ParameterTable.cpp)

# The plug-in around the engine: parameters, saved state, presets, process-level services, the host-facing
# processor and its window.
add_library(qsp_plugin OBJECT
    source/parameters/ParameterLayout.cpp
    source/state/ParameterState.cpp
    source/state/StateBlock.cpp
    source/state/UntrustedXml.cpp
    source/presets/FactoryPresets.cpp
    source/presets/PresetFiles.cpp
    source/presets/PresetManager.cpp
    source/platform/CrashLog.cpp
    source/platform/CrashReport.cpp
    source/platform/MessageThreadTimer.cpp
    source/platform/RegularFile.cpp
    source/platform/SharedTick.cpp
    source/platform/UserFolders.cpp
    source/plugin/Lv2Meters.cpp
    source/plugin/PluginProcessor.cpp
    source/editor/GRReadout.cpp
    source/editor/HeaderBrand.cpp
    source/editor/LookAndFeel.cpp
    source/editor/PluginEditor.cpp
    source/editor/PresetBrowsing.cpp
    source/editor/PresetMenu.cpp
    source/editor/PresetNavigator.cpp
    source/editor/Readouts.cpp
    source/editor/SpectrumDisplay.cpp)
target_include_directories(qsp_plugin PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,INCLUDE_DIRECTORIES>)
target_compile_definitions(qsp_plugin PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,COMPILE_DEFINITIONS>)
target_compile_options(qsp_plugin PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,COMPILE_OPTIONS> ${QSP_WARNING_FLAGS})
set_target_properties(qsp_plugin PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN TRUE)

target_sources(VelmoraQuellspan PRIVATE
    $<TARGET_OBJECTS:qsp_dsp> $<TARGET_OBJECTS:qsp_parameters> $<TARGET_OBJECTS:qsp_plugin>)
target_include_directories(VelmoraQuellspan PUBLIC "${PROJECT_SOURCE_DIR}/source")

target_compile_definitions(VelmoraQuellspan
    PUBLIC
        QSP_VERSION_STRING="${PROJECT_VERSION}"
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JucePlugin_LV2URI="${QSP_LV2_URI}")

target_link_libraries(VelmoraQuellspan
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# The XML reading of saved states and preset files, which come from outside. Linked statically, so the
# plug-in binaries need no further library at run time.
find_package(pugixml REQUIRED)
target_link_libraries(VelmoraQuellspan PRIVATE pugixml::static)

# Debian's JUCE uses the system's codecs and libjpeg instead of its bundled copies. Their static archives
# (position-independent code on Debian) are linked in, so the portable archive's binaries need none of
# these libraries installed; libpng comes with freetype on every system that has it.
if(NOT APPLE)
    find_package(PkgConfig REQUIRED)
    add_library(qsp_codecs INTERFACE)
    foreach(lib vorbisfile vorbisenc vorbis FLAC ogg)
        find_library(QSP_${lib}_STATIC NAMES lib${lib}.a REQUIRED)
        target_link_libraries(qsp_codecs INTERFACE "${QSP_${lib}_STATIC}")
    endforeach()
    target_link_libraries(qsp_codecs INTERFACE m)
    target_link_libraries(VelmoraQuellspan PRIVATE qsp_codecs)

    # JUCE links libjpeg through its own pkg-config target, which is the one place to swap in the static
    # archive: a property set on JUCE's target, the only one we set.
    find_library(QSP_JPEG_STATIC NAMES libjpeg.a REQUIRED)
    get_target_property(qsp_image_libs pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE_LINK_LIBRARIES)
    list(TRANSFORM qsp_image_libs REPLACE "^.*/libjpeg\\.so$" "${QSP_JPEG_STATIC}")
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES INTERFACE_LINK_LIBRARIES "${qsp_image_libs}")
endif()

if(QSP_USE_FFTW AND NOT APPLE)
    # JUCE calls FFTW directly ("static" in JUCE's words). Debian's libfftw3f.a is built as position-
    # independent code, so it links into the plug-ins and users need no FFTW of their own.
    find_library(QSP_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
    foreach(target VelmoraQuellspan qsp_dsp)
        target_compile_definitions(${target} PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    endforeach()
    target_link_libraries(VelmoraQuellspan PRIVATE "${QSP_FFTW3F_STATIC}")
    target_link_libraries(qsp_dsp PUBLIC "${QSP_FFTW3F_STATIC}")
    # For the targets that call FFTW themselves.
    set(QSP_FFTW3F "${QSP_FFTW3F_STATIC}")
endif()

# Targets that use the core library: the library, its JUCE include paths and definitions, and our warnings.
function(qsp_link_core target)
    target_link_libraries(${target} PRIVATE VelmoraQuellspan)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${QSP_WARNING_FLAGS})
endfunction()

# The wrappers' own settings go on the format targets only, so the shared JUCE modules keep their cached
# objects.

# A plug-in shares the host's process with other plug-ins: it exports only its format's entry points.
# Everything we and JUCE compile is hidden already (JUCE's visibility presets), and the static libraries
# (the core library, pugixml, FFTW, the codecs) keep their symbols to themselves. What visibility cannot
# hide, the standard library's template instances (its headers declare them visible) and the resolvers
# of our AVX2 clones, the version script keeps local.
foreach(format VST3 LV2)
    if(TARGET VelmoraQuellspan_${format})
        string(TOLOWER ${format} kind)
        set(map "${PROJECT_SOURCE_DIR}/cmake/exports-${kind}.map")
        target_link_options(VelmoraQuellspan_${format} PRIVATE
            "LINKER:--exclude-libs,ALL" "LINKER:--version-script=${map}")
        set_property(TARGET VelmoraQuellspan_${format} APPEND PROPERTY LINK_DEPENDS "${map}")
    endif()
endforeach()

if(TARGET VelmoraQuellspan_LV2)
    get_target_property(qsp_lv2_output VelmoraQuellspan_LV2 LIBRARY_OUTPUT_DIRECTORY)
    get_filename_component(qsp_lv2_output "${qsp_lv2_output}" DIRECTORY)
    set(qsp_lv2_output "${qsp_lv2_output}/${QSP_LV2_BUNDLE_NAME}")
    set_target_properties(VelmoraQuellspan_LV2 PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${qsp_lv2_output}"
        JUCE_PLUGIN_ARTEFACT_FILE "${qsp_lv2_output}")

    # The generated dsp.ttl: hosts file the plug-in with the dynamics processors (see the JUCE patches).
    target_compile_definitions(VelmoraQuellspan_LV2 PRIVATE
        JucePlugin_LV2PluginClass="lv2:CompressorPlugin"
        JucePlugin_LV2License="${QSP_LICENSE_URI}")
endif()

if(TARGET VelmoraQuellspan_VST3)
    # The VST3 SDK's four-character constants; JUCE's code, not ours.
    target_compile_options(VelmoraQuellspan_VST3 PRIVATE -Wno-multichar)
endif()

if(TARGET VelmoraQuellspan_Standalone AND NOT APPLE)
    # JACK next to ALSA in the standalone app's audio settings, with the app's four inputs (main left/right,
    # sidechain left/right) and two outputs as the ports in_1 to in_4, out_1 and out_2 of the client
    # "Velmora Quellspan", exactly those whatever the sound card has, labelled for patchbays (see the JUCE
    # patches). JUCE's device code is compiled once, in the shared code, and only the standalone app opens
    # devices; libjack is loaded at run time when present.
    target_compile_definitions(VelmoraQuellspan PRIVATE
        JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"${QSP_PRODUCT_NAME}\""
        JUCE_JACK_INPUT_PORTS=4 JUCE_JACK_OUTPUT_PORTS=2
        "JUCE_JACK_INPUT_PORT_LABELS=\"Main L|Main R|Sidechain L|Sidechain R\""
        "JUCE_JACK_OUTPUT_PORT_LABELS=\"Out L|Out R\"")

    # The app's settings file and its quit on SIGTERM and SIGINT, apart from the app so the tests link them.
    add_library(qsp_standalone STATIC
        source/standalone/DisplayConnectionLoss.cpp
        source/standalone/JackReconnect.cpp
        source/standalone/SettingsFile.cpp
        source/standalone/SettingsValues.cpp
        source/standalone/TerminationSignals.cpp)
    qsp_link_core(qsp_standalone)

    # The app's window belongs to its desktop entry: WM_CLASS names the class that the entry's
    # StartupWMClass gives (see the JUCE patches), and the window shows the menu entry's icon.
    target_compile_definitions(VelmoraQuellspan PRIVATE
        "JUCE_X11_WM_CLASS_NAME=\"velmora-quellspan\"" "JUCE_X11_WM_CLASS_CLASS=\"Velmora-quellspan\"")
    juce_add_binary_data(qsp_standalone_icon NAMESPACE QSPIcon SOURCES "${PROJECT_SOURCE_DIR}/packaging/velmora-quellspan.svg")
    set_target_properties(qsp_standalone_icon PROPERTIES POSITION_INDEPENDENT_CODE ON)

    # Our own application class around JUCE's standalone window.
    target_sources(VelmoraQuellspan_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/source/standalone/StandaloneApp.cpp")
    target_link_libraries(VelmoraQuellspan_Standalone PRIVATE qsp_standalone qsp_standalone_icon)
    target_compile_definitions(VelmoraQuellspan_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    set_source_files_properties("${PROJECT_SOURCE_DIR}/source/standalone/StandaloneApp.cpp"
        PROPERTIES COMPILE_OPTIONS "${QSP_WARNING_FLAGS}")
endif()

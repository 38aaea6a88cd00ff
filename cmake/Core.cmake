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

juce_add_plugin(VelmoraQuellspan
    PRODUCT_NAME "${QSP_PRODUCT_NAME}"
    COMPANY_NAME "${QSP_COMPANY_NAME}"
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
    VST3_CATEGORIES Fx Dynamics
    LV2_SHARED_LIBRARY_NAME VelmoraQuellspan)

set(QSP_SOURCES
    source/state/Parameters.cpp
    source/state/FactoryPresets.cpp
    source/engine/MainProcessor.cpp
    source/engine/SpectrumAnalyser.cpp
    source/engine/EnvelopeBank.cpp
    source/engine/RangeWeights.cpp
    source/engine/AutoSensitivity.cpp
    source/engine/CrashLog.cpp
    source/state/UntrustedXml.cpp
    source/state/RegularFile.cpp
    source/state/ParameterState.cpp
    source/state/StateBlock.cpp
    source/state/PresetManager.cpp
    source/engine/PluginProcessor.cpp
    source/editor/PluginEditor.cpp)
list(TRANSFORM QSP_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")

target_sources(VelmoraQuellspan PRIVATE ${QSP_SOURCES})
target_include_directories(VelmoraQuellspan PUBLIC "${PROJECT_SOURCE_DIR}/source")

# JUCE's recommended warnings for our own sources only, never for JUCE's modules.
set_source_files_properties(${QSP_SOURCES} PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>")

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

# Debian's JUCE uses the system codecs instead of its bundled copies.
if(NOT APPLE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QSP_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(VelmoraQuellspan PRIVATE PkgConfig::QSP_CODECS)
endif()

if(QSP_USE_FFTW AND NOT APPLE)
    # JUCE calls FFTW directly ("static" in JUCE's words); we link the shared libfftw3f.
    find_library(QSP_FFTW3F fftw3f REQUIRED)
    target_compile_definitions(VelmoraQuellspan PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(VelmoraQuellspan PRIVATE "${QSP_FFTW3F}")
endif()

# Targets that use the core library: the library, its JUCE include paths and definitions, and our warnings.
function(qsp_link_core target)
    target_link_libraries(${target} PRIVATE VelmoraQuellspan)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VelmoraQuellspan,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>)
endfunction()

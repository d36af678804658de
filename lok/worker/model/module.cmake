# The engine's UNO API, for the answers the worker reads from a document's model. The SDK ships no
# C++ headers for the API types, so they are generated from the installed type libraries at build
# time, only for the types used here (and what they depend on).
set(uno_program ${ULVO_LOK_DIR})
set(uno_maker /usr/lib/libreoffice/sdk/bin/cppumaker)
if(NOT EXISTS ${uno_maker})
    message(FATAL_ERROR "No ${uno_maker}: run scripts/setup, which installs libreoffice-dev.")
endif()
set(uno_headers ${CMAKE_BINARY_DIR}/uno-headers)
set(uno_types
    com.sun.star.style.XStyleFamiliesSupplier
    com.sun.star.sheet.XPrintAreas
    com.sun.star.sheet.XSheetPageBreak
    com.sun.star.sheet.TablePageBreakData
    com.sun.star.sheet.XCellRangesQuery
    com.sun.star.sheet.CellFlags
    com.sun.star.container.XEnumeration
    com.sun.star.sheet.XCellAddressable
    com.sun.star.awt.Point
    com.sun.star.awt.Toolkit
    com.sun.star.awt.XDialog
    com.sun.star.awt.XExtendedToolkit
    com.sun.star.awt.XWindow2
    com.sun.star.awt.Size
    com.sun.star.chart.XDiagram
    com.sun.star.drawing.XDrawPageSupplier
    com.sun.star.drawing.XShape
    com.sun.star.sheet.DataPilotOutputRangeType
    com.sun.star.sheet.XDataPilotDescriptor
    com.sun.star.beans.PropertyValue
    com.sun.star.beans.XPropertySet
    com.sun.star.frame.XStorable
    com.sun.star.chart.XAxisXSupplier
    com.sun.star.chart.XAxisYSupplier
    com.sun.star.chart.XChartDocument
    com.sun.star.container.XEnumerationAccess
    com.sun.star.container.XIndexAccess
    com.sun.star.container.XNameAccess
    com.sun.star.document.XEmbeddedObjectSupplier
    com.sun.star.document.XTypeDetection
    com.sun.star.lang.XMultiComponentFactory
    com.sun.star.frame.Desktop
    com.sun.star.frame.XController
    com.sun.star.frame.XDispatchProvider
    com.sun.star.frame.XModel
    com.sun.star.frame.XStatusListener
    com.sun.star.lang.Locale
    com.sun.star.lang.XMultiServiceFactory
    com.sun.star.sheet.ConditionEntryType
    com.sun.star.sheet.ConditionOperator
    com.sun.star.sheet.ConditionOperator2
    com.sun.star.sheet.XSheetConditionalEntries
    com.sun.star.sheet.DataPilotFieldOrientation
    com.sun.star.sheet.GeneralFunction
    com.sun.star.sheet.ValidationAlertStyle
    com.sun.star.sheet.ValidationType
    com.sun.star.sheet.TableValidationVisibility
    com.sun.star.sheet.ConditionFormatOperator
    com.sun.star.sheet.XAreaLink
    com.sun.star.sheet.XCellRangeAddressable
    com.sun.star.sheet.XConditionEntry
    com.sun.star.sheet.XConditionalFormat
    com.sun.star.sheet.XConditionalFormats
    com.sun.star.sheet.XDatabaseRange
    com.sun.star.sheet.XDatabaseRanges
    com.sun.star.sheet.XDataPilotTable2
    com.sun.star.sheet.XDataPilotTablesSupplier
    com.sun.star.sheet.XExternalDocLinks
    com.sun.star.sheet.XNamedRange
    com.sun.star.sheet.XNamedRanges
    com.sun.star.sheet.XSheetCellCursor
    com.sun.star.sheet.XSheetCellRanges
    com.sun.star.sheet.XSheetCondition
    com.sun.star.sheet.XSheetFilterDescriptor2
    com.sun.star.sheet.XSpreadsheet
    com.sun.star.sheet.XSpreadsheetDocument
    com.sun.star.sheet.XSpreadsheetView
    com.sun.star.sheet.XUnnamedDatabaseRanges
    com.sun.star.table.CellContentType
    com.sun.star.table.XCell
    com.sun.star.table.XCellRange
    com.sun.star.table.XColumnRowRange
    com.sun.star.table.XTableChart
    com.sun.star.table.XTableChartsSupplier
    com.sun.star.text.XTextRange
    com.sun.star.uno.DeploymentException
    com.sun.star.uno.XComponentContext
    com.sun.star.uno.XWeak
    com.sun.star.lang.XTypeProvider
    com.sun.star.uno.XAggregation
    com.sun.star.util.MalformedNumberFormatException
    com.sun.star.util.NumberFormat
    com.sun.star.util.URLTransformer
    com.sun.star.util.XNumberFormatPreviewer
    com.sun.star.util.XNumberFormatsSupplier
    com.sun.star.util.XNumberFormatTypes
    com.sun.star.util.XNumberFormatter
    com.sun.star.util.XProtectable
    com.sun.star.container.XNamed
    com.sun.star.frame.FeatureStateEvent
    com.sun.star.frame.XDispatch
    com.sun.star.frame.XFrame
    com.sun.star.sheet.TableFilterField2
    com.sun.star.sheet.TableFilterField3
    com.sun.star.sheet.FilterFieldType
    com.sun.star.sheet.XSheetFilterDescriptor3
    com.sun.star.sheet.FilterOperator2
    com.sun.star.sheet.FilterConnection
    com.sun.star.sheet.XSheetFilterable
    com.sun.star.document.XUndoManagerSupplier
    com.sun.star.document.XUndoManager
    com.sun.star.sheet.XSpreadsheets
    com.sun.star.sheet.XCellRangeReferrer
    com.sun.star.table.XTableRows
    com.sun.star.util.XNumberFormats
    com.sun.star.util.XURLTransformer
    com.sun.star.util.XRefreshable
    com.sun.star.util.XSortable
    com.sun.star.table.TableSortField
    com.sun.star.util.XMergeable
    com.sun.star.sheet.XSheetOperation
    com.sun.star.sheet.XCalculatable
    com.sun.star.util.CellProtection
    com.sun.star.view.XSelectionSupplier
    com.sun.star.awt.Rectangle
    com.sun.star.sheet.XDataPilotDataLayoutFieldSupplier
    com.sun.star.sheet.XDataPilotTables
    com.sun.star.table.XTableCharts
    com.sun.star.sheet.DataPilotTableHeaderData
    com.sun.star.sheet.DataPilotTablePositionData
    com.sun.star.sheet.DataPilotTablePositionType
    com.sun.star.datatransfer.XTransferableSupplier
    com.sun.star.datatransfer.clipboard.XClipboard
    com.sun.star.frame.DispatchHelper
    com.sun.star.io.SequenceInputStream
    com.sun.star.util.XCloseable
    com.sun.star.sheet.XColorScaleEntry
    com.sun.star.sheet.ColorScaleEntryType
    com.sun.star.sheet.XDataBarEntry
    com.sun.star.sheet.DataBarEntryType
)
list(SORT uno_types)
list(JOIN uno_types ";" uno_type_list)
set(uno_stamp ${uno_headers}/.generated)
add_custom_command(
    OUTPUT ${uno_stamp}
    COMMAND ${uno_maker} -Gc -O${uno_headers} "-T${uno_type_list}"
        ${uno_program}/types.rdb ${uno_program}/types/offapi.rdb
    COMMAND ${CMAKE_COMMAND} -E touch ${uno_stamp}
    DEPENDS ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Generating the engine's UNO headers"
    VERBATIM)
add_custom_target(ulvo_uno_headers DEPENDS ${uno_stamp})
add_dependencies(${ULVO_TARGET} ulvo_uno_headers)

file(GLOB uno_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The test program that asks the engine's dispatchers about the command table speaks the API too.
cmake_path(SET engine_commands NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../../tests/programs/engine_commands.cpp)
list(APPEND uno_sources ${engine_commands})
set_source_files_properties(${uno_sources} TARGET_DIRECTORY ${ULVO_TARGET} PROPERTIES
    INCLUDE_DIRECTORIES "${uno_headers};/usr/include/libreoffice"
    COMPILE_DEFINITIONS "LINUX;UNX;CPPU_ENV=gcc3"
    COMPILE_OPTIONS "-Wno-deprecated-declarations")
# Only the programs that use the model (the worker and its tests) take the UNO libraries on; they
# are the engine's own, already loaded beside it.
target_link_libraries(${ULVO_TARGET} PUBLIC
    "-Wl,--push-state,--as-needed"
    ${uno_program}/libuno_cppu.so.3
    ${uno_program}/libuno_cppuhelpergcc3.so.3
    ${uno_program}/libuno_sal.so.3
    "-Wl,--pop-state")

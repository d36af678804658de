/*
 * Holds the interface texts the shell tests run against, one table per language, and the call that
 * loads them into an app. A test calls use_catalog on its app with a language code, and both
 * tables go to i18n::build_catalog together, so the code alone tells the runs of two languages
 * apart.
 */
#pragma once

#include "components/i18n/builtin.h"
#include "framework/app/app.h"
#include "ui/i18n/catalog.h"

namespace ulvo_ui::shell::testing {

using ulvo_ivra_component::i18n::builtin::Row;

// The texts the shell shows, in both languages, as the app's tables hold them.
inline Row const EN[] = {
    { "menu.app.quit", "Quit {app}" },
    { "menu.app.switch", "Open Ulvo App" },
    { "menu.app.switch_failed", "{app} did not open: {error}" },
    { "menu.app.settings", "Settings…" },
    { "menu.app.updates", "Check for Updates…" },
    { "menu.file", "File" },
    { "command.file.new", "New" },
    { "command.file.open", "Open…" },
    { "command.file.save", "Save" },
    { "command.file.save_as", "Save As…" },
    { "command.file.rename", "Rename…" },
    { "command.file.export", "Export…" },
    { "command.file.print", "Print…" },
    { "command.blocked.no_document", "No open document" },
    { "palette.group.file", "File" },
    { "updates.latest", "{app} {version} is the latest version." },
    { "updates.failed", "The update did not finish: {error}" },
    { "toast.open", "Open" },
    { "toast.open_failed", "The file did not open: {error}" },
};
// Carries the same 19 keys as EN, in the same order and with the same {app}, {error} and {version}
// slots. A key added, renamed or given a new slot in one table needs the same change in the other.
inline Row const ZH[] = {
    { "menu.app.quit", "退出 {app}" },
    { "menu.app.switch", "打开 Ulvo 应用" },
    { "menu.app.switch_failed", "{app} 未能打开：{error}" },
    { "menu.app.settings", "设置…" },
    { "menu.app.updates", "检查更新…" },
    { "menu.file", "文件" },
    { "command.file.new", "新建" },
    { "command.file.open", "打开…" },
    { "command.file.save", "保存" },
    { "command.file.save_as", "另存为…" },
    { "command.file.rename", "重命名…" },
    { "command.file.export", "导出…" },
    { "command.file.print", "打印…" },
    { "command.blocked.no_document", "没有打开的文档" },
    { "palette.group.file", "文件" },
    { "updates.latest", "{app} {version} 已是最新版本。" },
    { "updates.failed", "更新未完成：{error}" },
    { "toast.open", "打开" },
    { "toast.open_failed", "文件未能打开：{error}" },
};

// Without a code the app gets "en-US", so a test that expects the Chinese texts has to name its
// language.
inline void use_catalog(ivra::App& app, char const* code = "en-US")
{
    i18n::build_catalog(code, app, { EN, ZH });
}

}

/*
 * Defines a constant table of interface strings, with a length that follows the array.
 */
#include "platform/launcher_texts.h"

namespace platform {

const char* const kLauncherTexts[] = {
    "石沼传说",
    "提示",
    "确定",
    "取消",
    "不能重复开启",
    "下载速度：0k/s",
    "剩余时间：00:00:00",
    "天",
    "暂停中",
    "正在重新连接...",
    "正在校验文件...",
    "找不到该磁盘",
    "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间",
    "安装文件不存在，是否重新下载？",
    "请选择下载文件保存路径：",
    "发现新版本，是否更新下载新版本？(取消会继续下载旧版本)",
    "下载失败，请检查网络（或者重新下载），错误码：",
    "服务不可用，请联系客服. 错误码：",
    "服务不可用，请联系客服，错误码：",
    "网络连接出错，请检查网络. 错误码：",
    "文件解析失败，请重新下载（",
    "部分文件下载失败，请重启下载器：重新下载）",
    "不能创建进程快照句柄!",
};
// Const names at namespace scope are private to their file by default; the header's extern
// declarations make these two visible elsewhere.
const size_t kLauncherTextCount = sizeof kLauncherTexts / sizeof kLauncherTexts[0];

}  // namespace platform

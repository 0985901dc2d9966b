#pragma once

#include <QPixmap>
#include <QString>

// Who makes the program, as the splash and About windows and the web button show it.
namespace MakerInfo {

inline constexpr char ProductCaption[] = "Quil HID Manager 5.1.3";
inline constexpr char Name[] = "Quil Licensing Systems";
inline constexpr char Tagline[] = "USB licence dongles and software protection";
inline constexpr char About[] = "Hardware keys and licensing tools for software makers.";
inline constexpr char EMail[] = "support@quil.example";
inline constexpr char WebSite[] = "www.quil.example";

QString MailLink(); // "mailto:" + EMail
QString WebLink();  // "https://" + WebSite
QPixmap Logo();

} // namespace MakerInfo

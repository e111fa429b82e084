#!/bin/sh
# Draws the launcher's skin into res/images/ with ImageMagick and the WenQuanYi Zen Hei font.
# Also draws the program's icon, res/OrvDownloader.ico. Run it by hand after changing the
# artwork; the build only embeds the committed PNG and ICO files.
# Usage: res/draw_images.sh
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/images"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
IM=convert
command -v magick >/dev/null 2>&1 && IM="magick"

gold='#e2c27a'
goldDim='rgba(226,194,122,0.45)'

# --- Window background (784x249, RGBA): two transparent rows on top, soft rounded corners. ---
# Body: deep slate gradient with a warm glow behind the title and a cool one behind the panel.
$IM -size 784x247 gradient:'#262d3b'-'#0d1016' \
  \( -size 784x247 radial-gradient:'rgba(214,160,80,0.30)'-'rgba(214,160,80,0)' \
     -crop 784x247+0+0 \) -geometry -250+0 -compose over -composite \
  \( -size 500x247 radial-gradient:'rgba(70,150,190,0.22)'-'rgba(70,150,190,0)' \) \
     -geometry +300+0 -compose over -composite \
  "$tmp/body.png"
# Title band with a thin golden rule under it.
$IM -size 784x30 gradient:'#323b4d'-'#1b202b' "$tmp/title.png"
$IM "$tmp/body.png" "$tmp/title.png" -geometry +0+0 -compose over -composite \
  -fill "$goldDim" -draw "line 0,30 783,30" \
  -fill 'rgba(255,255,255,0.06)' -draw "line 0,31 783,31" \
  "$tmp/body2.png"
# Right panel: translucent dark plate framing the folder row, progress and buttons.
$IM "$tmp/body2.png" \
  -fill 'rgba(0,0,0,0.30)' -stroke 'rgba(226,194,122,0.28)' -strokewidth 1 \
  -draw "roundrectangle 288,52 730,224 8,8" \
  -stroke 'rgba(255,255,255,0.05)' -draw "line 296,53 722,53" \
  -stroke none \
  "$tmp/body3.png"
# Left emblem: diamond frame, game title with glow, subtitle.
# emblem_layer <argument>...: the diamond frame on a transparent 260x150 canvas, then the given
# drawing and the output file. The glow and the emblem itself are drawn on it.
emblem_layer() {
  $IM -size 260x150 xc:none -font "$font" -gravity center \
    -fill none -stroke "$gold" -strokewidth 1.5 \
    -draw "polygon 130,6 250,75 130,144 10,75" \
    -stroke 'rgba(226,194,122,0.35)' -strokewidth 1 \
    -draw "polygon 130,14 238,75 130,136 22,75" \
    -stroke none "$@"
}
emblem_layer -pointsize 38 -fill "$gold" -annotate +0-6 '石沼传说' \
  -channel A -blur 0x5 +channel "$tmp/glow.png"
emblem_layer -pointsize 38 -fill 'rgba(0,0,0,0.6)' -annotate +2-4 '石沼传说' \
  -pointsize 38 -fill '#f6dc9c' -annotate +0-6 '石沼传说' \
  -pointsize 11 -fill 'rgba(226,194,122,0.85)' -kerning 3 -annotate +0+28 'BRINMOOR  SAGA' \
  "$tmp/emblem.png"
$IM "$tmp/body3.png" \
  "$tmp/glow.png" -geometry +16+42 -compose screen -composite \
  "$tmp/emblem.png" -geometry +16+42 -compose over -composite \
  -font "$font" -pointsize 12 -fill 'rgba(236,222,190,0.9)' -annotate +14+20 '石沼传说 · 客户端下载器' \
  -fill "$gold" -draw "polygon 8,16 11,13 14,16 11,19" \
  "$tmp/body4.png"
# Whole window: body below two empty rows, golden outline, then the rounded soft-edged mask.
$IM -size 784x249 xc:none "$tmp/body4.png" -geometry +0+2 -compose over -composite \
  -fill none -stroke 'rgba(226,194,122,0.55)' -strokewidth 1 \
  -draw "roundrectangle 1.5,3.5 782.5,247.5 10,10" \
  "$tmp/bgfull.png"
$IM -size 784x249 xc:black -fill white -draw "roundrectangle 0,2 783,248 11,11" \
  -blur 0x0.8 -fill black -draw "rectangle 0,0 783,1" "$tmp/bgmask.png"
$IM "$tmp/bgfull.png" \( "$tmp/bgfull.png" -alpha extract "$tmp/bgmask.png" -compose multiply -composite \) \
  -alpha off -compose copy_opacity -composite PNG32:"$out/bg.png"

# --- Large buttons (131x49, RGBA): rounded gradient plate, soft outer glow, caption. ---
# button <file> <top colour> <bottom colour> <glow colour> <caption> <pressed: 0|1>
button() {
  file=$1 top=$2 bottom=$3 glow=$4 caption=$5 pressed=$6
  if [ "$pressed" = 1 ]; then
    # Pressed: darker plate, inner shadow at the top, caption sunk by one pixel, no glow.
    $IM -size 125x43 gradient:"$bottom"-"$top" -modulate 80 "$tmp/plate.png"
    dy=1; glowA=0.0; hiA=0.0; shA=0.45
  else
    $IM -size 125x43 gradient:"$top"-"$bottom" "$tmp/plate.png"
    dy=0; glowA=0.55; hiA=0.45; shA=0.0
  fi
  $IM -size 125x43 xc:black -fill white -draw "roundrectangle 0,0 124,42 9,9" "$tmp/platemask.png"
  $IM "$tmp/plate.png" "$tmp/platemask.png" -alpha off -compose copy_opacity -composite \
    -fill none -stroke "rgba(255,255,255,$hiA)" -strokewidth 1 -draw "line 9,1.5 115,1.5" \
    -stroke "rgba(0,0,0,$shA)" -strokewidth 3 -draw "line 6,2 118,2" \
    -stroke 'rgba(0,0,0,0.55)' -strokewidth 1 -draw "roundrectangle 0.5,0.5 124.5,42.5 9,9" \
    "$tmp/plate2.png"
  $IM -size 131x49 xc:none -fill "$glow" -draw "roundrectangle 2,2 128,46 11,11" \
    -channel A -evaluate multiply "$glowA" -blur 0x2 +channel "$tmp/glowb.png"
  $IM "$tmp/glowb.png" "$tmp/plate2.png" -geometry +3+3 -compose over -composite \
    -font "$font" -pointsize 19 -gravity center \
    -fill 'rgba(0,0,0,0.55)' -annotate +1+$((dy + 2)) "$caption" \
    -fill '#fffaf0' -annotate +0+$dy "$caption" \
    PNG32:"$out/$file"
}
button begin_1.png '#f2cf7e' '#b07a2a' '#ffcf70' '开始下载' 0
button begin_2.png '#f2cf7e' '#b07a2a' '#ffcf70' '开始下载' 1
button stop_1.png '#7f93b4' '#3c4a66' '#9ab6e6' '暂停' 0
button stop_2.png '#7f93b4' '#3c4a66' '#9ab6e6' '暂停' 1
button goon_1.png '#6cc9a8' '#2a7a60' '#7fe6c0' '继续' 0
button goon_2.png '#6cc9a8' '#2a7a60' '#7fe6c0' '继续' 1
button install_1.png '#f0a55e' '#a8461e' '#ffb070' '安装' 0
button install_2.png '#f0a55e' '#a8461e' '#ffb070' '安装' 1

# --- Title-bar buttons (48x18, RGBA): a glyph; pressed adds a lit rounded plate. ---
# titlebutton <file> <pressed> <glyph draw commands...>
titlebutton() {
  file=$1 pressed=$2
  shift 2
  if [ "$pressed" = 1 ]; then
    plate='rgba(226,194,122,0.30)'; ink='#ffffff'
  else
    plate='rgba(0,0,0,0)'; ink='#d9cfb8'
  fi
  $IM -size 48x18 xc:none -fill "$plate" -draw "roundrectangle 4,0 43,17 5,5" \
    -fill none -stroke "$ink" -strokewidth 1.6 "$@" PNG32:"$out/$file"
}
titlebutton btn_close_nor.png 0 -draw "line 20,5 28,13" -draw "line 28,5 20,13"
titlebutton btn_close_pre.png 1 -draw "line 20,5 28,13" -draw "line 28,5 20,13"
titlebutton btn_minimize_nor.png 0 -draw "line 19,12 29,12"
titlebutton btn_minimize_pre.png 1 -draw "line 19,12 29,12"
for pressed in 0 1; do
  name=btn_set_nor.png
  [ "$pressed" = 1 ] && name=btn_set_pre.png
  titlebutton "$name" "$pressed" -draw "circle 24,9 24,11.5" \
    -strokewidth 2.2 -draw "line 24,3 24,5" -draw "line 24,13 24,15" \
    -draw "line 18,9 20,9" -draw "line 28,9 30,9" \
    -draw "line 19.8,4.8 21.2,6.2" -draw "line 26.8,11.8 28.2,13.2" \
    -draw "line 28.2,4.8 26.8,6.2" -draw "line 21.2,11.8 19.8,13.2"
done

# --- Path field (397x29, RGB): inset dark field with a fine golden frame. ---
field() {
  file=$1 frame=$2
  $IM -size 397x29 gradient:'#0b0e13'-'#1a202b' \
    -fill none -stroke "$frame" -strokewidth 1 -draw "roundrectangle 0.5,0.5 396.5,28.5 4,4" \
    -stroke 'rgba(0,0,0,0.6)' -draw "line 3,1.5 393,1.5" \
    -background '#151a23' -alpha remove -alpha off PNG24:"$out/$file"
}
field input_1.png '#6d5d3c'
field input_2.png '#b29658'

# --- Folder icons: open_* (22x15) for browse, open-file_* (70x15) with a caption. ---
folder() {
  file=$1 w=$2 body=$3 tab=$4 text=$5 ink=$6
  $IM -size "${w}x15" xc:none \
    -fill "$tab" -draw "roundrectangle 2,1 9,5 1,1" \
    -fill "$body" -draw "roundrectangle 1,3 19,13 2,2" \
    -fill 'rgba(255,255,255,0.35)' -draw "line 3,5 17,5" \
    -fill "$tab" -draw "polygon 4,7 21,7 18,13 1,13" \
    -font "$font" -pointsize 12 -fill "$ink" -annotate +24+12 "$text" \
    PNG32:"$out/$file"
}
folder open_1.png 22 '#b8914a' '#e2c27a' '' none
folder open_2.png 22 '#e2c27a' '#fbe3a6' '' none
folder open-file_1.png 70 '#b8914a' '#e2c27a' '打开目录' '#e8dcc0'
folder open-file_2.png 70 '#e2c27a' '#fbe3a6' '打开目录' '#ffffff'

# --- Progress bar: track (398x20 RGB), fill (16x16 RGB, stretched), cap (17x16 RGBA). ---
# The fill is stretched to 20 rows over the track, so both share the same dark edge rows.
$IM -size 398x20 gradient:'#07090d'-'#1b212c' \
  -fill '#05070a' -draw "line 0,0 397,0" -fill '#2a3140' -draw "line 0,19 397,19" \
  -fill none -stroke 'rgba(226,194,122,0.18)' -draw "line 0,10 397,10" -stroke none \
  -alpha off PNG24:"$out/progress_3.png"
$IM -size 1x16 gradient:'#ffe6a4'-'#c8862c' \
  \( -size 1x16 xc:none -fill 'rgba(255,255,255,0.45)' -draw "point 0,3" -draw "point 0,4" \) \
  -compose over -composite -scale 16x16! \
  -fill '#05070a' -draw "line 0,0 15,0" -fill '#5a3a12' -draw "line 0,15 15,15" \
  -alpha off PNG24:"$out/progress_2.png"
# The cap: a bright head that fades in from the left and ends in a white-hot edge.
$IM -size 16x17 gradient:'rgba(255,255,255,0.95)'-'rgba(255,240,200,0)' -rotate 90 \
  -crop 17x16+0+0 +repage \
  -fill 'rgba(255,255,255,1)' -draw "line 16,2 16,13" \
  -fill 'rgba(255,250,230,0.85)' -draw "line 15,1 15,14" \
  PNG32:"$out/progress_1.png"

# --- Success picture (152x29, RGBA): check mark in a ring and the caption. ---
$IM -size 152x29 xc:none \
  -fill 'rgba(108,201,168,0.25)' -stroke '#6cc9a8' -strokewidth 1.5 -draw "circle 14,14.5 14,26" \
  -fill none -stroke '#bff5dc' -strokewidth 2.4 -draw "polyline 8,15 12.5,19.5 20.5,9.5" \
  -stroke none -font "$font" -pointsize 21 \
  -fill 'rgba(0,0,0,0.6)' -annotate +35+24 '下载完成' \
  -fill '#f6dc9c' -annotate +34+23 '下载完成' \
  PNG32:"$out/Succeed.png"

# --- Program icon (res/OrvDownloader.ico): the emblem's gold diamond and the first character of the
# title on the window's slate (below 32 pixels the character alone), one image per size Windows
# asks for, 16 to 256 pixels square. Each size is drawn at four times its size and scaled down
# (each pixel the mean of its 4 x 4 block), with lines no thinner than one pixel, so the small ones stay sharp instead of being shrunk from
# the 256-pixel one.
# icon_size <size>: draws $tmp/icon-<size>.png (RGBA).
icon_size() {
  s=$1
  n=$((s * 4))
  # scaled <fraction of the side>: that length at the drawing size, in whole pixels.
  scaled() { awk -v n="$n" -v f="$1" 'BEGIN { printf "%d", n * f + 0.5 }'; }
  # line <fraction of the side>: a line width at the drawing size, at least one final pixel.
  line() { awk -v n="$n" -v f="$1" 'BEGIN { w = n * f; if (w < 4) w = 4; printf "%.1f", w }'; }
  last=$((n - 1))
  radius=$(scaled 0.2)
  edge=$(line 0.02)
  inset=$(awk -v w="$edge" 'BEGIN { printf "%d", w / 2 + 0.5 }')
  d=$(scaled 0.07)
  mid=$((n / 2))
  $IM -size "${n}x${n}" gradient:'#3a4458'-'#0d1016' \
    \( -size "${n}x${n}" radial-gradient:'rgba(214,160,80,0.45)'-'rgba(214,160,80,0)' \) \
    -compose over -composite "$tmp/icon-plate.png"
  $IM -size "${n}x${n}" xc:black -fill white -draw "roundrectangle 0,0 $last,$last $radius,$radius" \
    "$tmp/icon-mask.png"
  $IM "$tmp/icon-plate.png" "$tmp/icon-mask.png" -alpha off -compose copy_opacity -composite \
    -fill none -stroke 'rgba(226,194,122,0.6)' -strokewidth "$edge" \
    -draw "roundrectangle $inset,$inset $((last - inset)),$((last - inset)) $radius,$radius" \
    "$tmp/icon-frame.png"
  # The diamond from 32 pixels on; below, the character alone fills the plate.
  glyph=$(scaled 0.74)
  if [ "$s" -ge 32 ]; then
    glyph=$(scaled 0.4)
    $IM "$tmp/icon-frame.png" -fill none -stroke "$gold" -strokewidth "$(line 0.035)" \
      -draw "polygon $mid,$d $((n - d)),$mid $mid,$((n - d)) $d,$mid" "$tmp/icon-frame.png"
  fi
  if [ "$s" -ge 48 ]; then
    d2=$(scaled 0.16)
    $IM "$tmp/icon-frame.png" -fill none -stroke 'rgba(226,194,122,0.35)' -strokewidth "$(line 0.012)" \
      -draw "polygon $mid,$d2 $((n - d2)),$mid $mid,$((n - d2)) $d2,$mid" "$tmp/icon-frame.png"
  fi
  # The character, bold enough to read at 16 pixels, with a soft golden glow from 32 pixels on.
  if [ "$s" -ge 32 ]; then
    $IM -size "${n}x${n}" xc:none -font "$font" -pointsize "$glyph" -gravity center \
      -fill "$gold" -annotate +0+0 '石' -channel A -blur "0x$(scaled 0.04)" +channel \
      "$tmp/icon-glow.png"
    $IM "$tmp/icon-frame.png" "$tmp/icon-glow.png" -compose screen -composite "$tmp/icon-frame.png"
  fi
  $IM "$tmp/icon-frame.png" -font "$font" -pointsize "$glyph" -gravity center \
    -fill 'rgba(0,0,0,0.6)' -annotate "+$(scaled 0.012)+$(scaled 0.012)" '石' \
    -fill '#f6dc9c' -stroke '#f6dc9c' -strokewidth "$(line 0.012)" -annotate +0+0 '石' \
    -filter box -resize "${s}x${s}" -strip PNG32:"$tmp/icon-$s.png"
}
icon_files=
for size in 16 20 24 32 40 48 64 256; do
  icon_size "$size"
  icon_files="$icon_files $tmp/icon-$size.png"
done
# One ICO holding every size in that order (the 256-pixel image is stored as PNG inside it).
# shellcheck disable=SC2086
$IM $icon_files -define png:exclude-chunk=date,time "ICO:$here/OrvDownloader.ico"

# Rewrite every file without time stamps, so drawing again gives the same bytes; keep the
# channel layout (RGB or RGBA, 8 bits) explicit.
for f in "$out"/*.png; do
  case $(basename "$f") in
    input_1.png|input_2.png|progress_2.png|progress_3.png) format=PNG24 ;;
    *) format=PNG32 ;;
  esac
  $IM "$f" -strip -define png:exclude-chunk=date,time "$format:$f"
done

echo "drew $(ls "$out" | wc -l) images into $out and the icon into $here/OrvDownloader.ico"

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>sw::CAboutDlg</name>
    <message>
        <source>About Seamwright</source>
        <translation>关于 Seamwright</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>sw::COptionsDlg</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Output size</source>
        <translation>输出大小</translation>
    </message>
    <message>
        <source>Shading options</source>
        <translation>着色选项</translation>
    </message>
    <message>
        <source>Blending method:</source>
        <translation>混合方法:</translation>
    </message>
    <message>
        <source>Multi-Band blending options:</source>
        <translation>Multi-Band blending 选项:</translation>
    </message>
    <message>
        <source>Crop settings</source>
        <translation>裁剪设置</translation>
    </message>
    <message>
        <source>Manual crop settings:</source>
        <translation>手动裁剪设置:</translation>
    </message>
    <message>
        <source>Matching options</source>
        <translation>匹配选项</translation>
    </message>
    <message>
        <source>SIFT image size:</source>
        <translation>SIFT 图像大小:</translation>
    </message>
    <message>
        <source>RANSAC parameters:</source>
        <translation>RANSAC 参数:</translation>
    </message>
    <message>
        <source>Orientation settings</source>
        <translation>方位设置</translation>
    </message>
    <message>
        <source>Manual orientation settings:</source>
        <translation>手动方位设置:</translation>
    </message>
    <message>
        <source>Image rotation</source>
        <translation>图像旋转</translation>
    </message>
    <message>
        <source>Other options</source>
        <translation>其他选项</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Resampling:</source>
        <translation>重采样：</translation>
    </message>
    <message>
        <source>Seams:</source>
        <translation>接缝：</translation>
    </message>
</context>
<context>
    <name>sw::CSeamwrightDlg</name>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>打开(&amp;O)...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>选项(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Stitch</source>
        <translation>缝针(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About Seamwright</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>Select %1 to begin</source>
        <translation>选择%1开始</translation>
    </message>
    <message>
        <source>JPEG files</source>
        <translation>JPEG 文件</translation>
    </message>
    <message>
        <source>Panorama description</source>
        <translation>全景描述文件</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>Before %1, choose the photographs with %2</source>
        <translation>使用%1之前首先用%2选择图像</translation>
    </message>
    <message>
        <source>Select %1 to stitch</source>
        <translation>选择%1进行缝合</translation>
    </message>
    <message>
        <source>Stop stitching? Nothing will be written, and earlier outputs stay as they are.</source>
        <translation>停止缝合吗？不会写入任何文件，先前的输出保持不变。</translation>
    </message>
    <message>
        <source>Select %1 to set options</source>
        <translation>选择%1设置选项</translation>
    </message>
    <message>
        <source>No viewer could be started to show %1</source>
        <translation>无法启动查看器来显示 %1</translation>
    </message>
    <message>
        <source>Panorama written to %1</source>
        <translation>全景图已写入 %1</translation>
    </message>
    <message>
        <source>Cameras written to %1</source>
        <translation>相机参数已写入 %1</translation>
    </message>
    <message>
        <source>Stitching was cancelled; nothing was written.</source>
        <translation>缝合已取消，未写入任何文件。</translation>
    </message>
    <message>
        <source>No panorama was made: %1</source>
        <translation>未生成全景图：%1</translation>
    </message>
    <message>
        <source>%1: used</source>
        <translation>%1：已使用</translation>
    </message>
    <message>
        <source>%1: left out, it belongs to a smaller panorama</source>
        <translation>%1：未使用，属于另一个较小的全景图</translation>
    </message>
    <message>
        <source>%1: left out, no verified match with the other photographs</source>
        <translation>%1：未使用，与其他图像没有经过验证的匹配</translation>
    </message>
    <message>
        <source>%1: left out, it could not be registered</source>
        <translation>%1：未使用，无法配准</translation>
    </message>
    <message>
        <source>%1: damaged or unreadable (%2)</source>
        <translation>%1：已损坏或无法读取（%2）</translation>
    </message>
    <message>
        <source>%1: used, but damaged (%2)</source>
        <translation>%1：已使用，但文件已损坏（%2）</translation>
    </message>
    <message>
        <source>(panorama %1)</source>
        <translation>（全景图 %1）</translation>
    </message>
    <message>
        <source>Panorama %1 written to %2 (%3 photographs)</source>
        <translation>全景图 %1 已写入 %2（%3 张照片）</translation>
    </message>
    <message>
        <source>Panorama %1 written to %2 (%3 x %4 pixels, %5 photographs)</source>
        <translation>全景图 %1 已写入 %2（%3 x %4 像素，%5 张照片）</translation>
    </message>
    <message>
        <source>Not every panorama was made: %1</source>
        <translation>并非所有全景图都已生成：%1</translation>
    </message>
    <message>
        <source>Stitching was cancelled; only these panoramas were written:</source>
        <translation>拼接已取消；只写入了以下全景图：</translation>
    </message>
    <message>
        <source>%1 of %2 photographs used</source>
        <translation>使用了 %2 张图像中的 %1 张</translation>
    </message>
</context>
<context>
    <name>sw::CStatusDlg</name>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消...</translation>
    </message>
</context>
<context>
    <name>sw::OptionLabels</name>
    <message>
        <source>Width (pixels)</source>
        <translation>宽度 (像素)</translation>
    </message>
    <message>
        <source>Height (pixels)</source>
        <translation>高度 (像素)</translation>
    </message>
    <message>
        <source>Scale (%)</source>
        <translation>缩放比例 (%)</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>线性</translation>
    </message>
    <message>
        <source>Multi-Band</source>
        <translation>Multi-Band</translation>
    </message>
    <message>
        <source>Blending bands</source>
        <translation>Blending bands</translation>
    </message>
    <message>
        <source>Blending sigma</source>
        <translation>Blending sigma</translation>
    </message>
    <message>
        <source>Gain Compensation</source>
        <translation>Gain Compensation</translation>
    </message>
    <message>
        <source>Gain sigma</source>
        <translation>Gain sigma</translation>
    </message>
    <message>
        <source>Gain mean</source>
        <translation>Gain mean</translation>
    </message>
    <message>
        <source>Automatic crop</source>
        <translation>自动裁剪</translation>
    </message>
    <message>
        <source>Theta min</source>
        <translation>Theta min</translation>
    </message>
    <message>
        <source>Theta max</source>
        <translation>Theta max</translation>
    </message>
    <message>
        <source>Phi min</source>
        <translation>Phi min</translation>
    </message>
    <message>
        <source>Phi max</source>
        <translation>Phi max</translation>
    </message>
    <message>
        <source>Automatic straightening</source>
        <translation>自动拉直</translation>
    </message>
    <message>
        <source>Theta</source>
        <translation>Theta</translation>
    </message>
    <message>
        <source>Phi</source>
        <translation>Phi</translation>
    </message>
    <message>
        <source>Psi</source>
        <translation>Psi</translation>
    </message>
    <message>
        <source>Clockwise</source>
        <translation>顺时针</translation>
    </message>
    <message>
        <source>Anticlockwise</source>
        <translation>逆时针</translation>
    </message>
    <message>
        <source>Upside down</source>
        <translation>颠倒</translation>
    </message>
    <message>
        <source>Ignore EXIF orientation</source>
        <translation>Ignore EXIF orientation</translation>
    </message>
    <message>
        <source>Refine cameras on finer photographs</source>
        <translation>Refine cameras on finer photographs</translation>
    </message>
    <message>
        <source>All photographs share one focal length</source>
        <translation>所有照片使用同一焦距</translation>
    </message>
    <message>
        <source>Min dim (pixels)</source>
        <translation>Min dim (像素)</translation>
    </message>
    <message>
        <source>Match per image pair</source>
        <translation>Match per image pair</translation>
    </message>
    <message>
        <source>Turning-camera check</source>
        <translation>Turning-camera check</translation>
    </message>
    <message>
        <source>Loop check</source>
        <translation>Loop check</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Alpha</translation>
    </message>
    <message>
        <source>Beta</source>
        <translation>Beta</translation>
    </message>
    <message>
        <source>Max iterations</source>
        <translation>Max iterations</translation>
    </message>
    <message>
        <source>System memory (GB)</source>
        <translation>系统内存 (Gb)</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>JPEG 品质</translation>
    </message>
    <message>
        <source>Threads</source>
        <translation>线程数</translation>
    </message>
    <message>
        <source>Crop to content</source>
        <translation>裁剪到画面内容</translation>
    </message>
    <message>
        <source>Stitch every panorama</source>
        <translation>拼接所有全景图</translation>
    </message>
    <message>
        <source>Bilinear</source>
        <translation>双线性</translation>
    </message>
    <message>
        <source>Bicubic</source>
        <translation>双三次</translation>
    </message>
    <message>
        <source>Lanczos</source>
        <translation>Lanczos</translation>
    </message>
    <message>
        <source>Nearest centre</source>
        <translation>最近中心</translation>
    </message>
    <message>
        <source>Graph cut</source>
        <translation>图割</translation>
    </message>
    <message>
        <source>Best quality (slower)</source>
        <translation>最佳质量（较慢）</translation>
    </message>
    <message>
        <source>Smooth exposure</source>
        <translation>平滑曝光</translation>
    </message>
    <message>
        <source>JPEG</source>
        <translation>JPEG</translation>
    </message>
    <message>
        <source>TIFF</source>
        <translation>TIFF</translation>
    </message>
    <message>
        <source>8 bits</source>
        <translation>8 位</translation>
    </message>
    <message>
        <source>16 bits</source>
        <translation>16 位</translation>
    </message>
</context>
</TS>

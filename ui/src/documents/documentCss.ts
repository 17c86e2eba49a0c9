/** The style sheet of every A4 document. */
export const documentCss = `
@page { size: A4; margin: 16mm 14mm; }
@media screen { body { padding: 28px 32px !important; max-width: 900px !important; margin: 0 auto !important; } }
* { box-sizing: border-box; }
body { margin: 0; font: 12.5px/1.45 "Segoe UI", Roboto, Arial, sans-serif; color: #030133; }
header { display: flex; gap: 18px; align-items: center; padding-bottom: 14px; border-bottom: 3px solid #0056d2; }
header img { max-height: 70px; max-width: 200px; }
header .s { min-width: 0; overflow-wrap: anywhere; }
header .s b { display: block; font-size: 20px; }
header .s span { display: block; color: #42475c; }
.title { display: flex; justify-content: space-between; align-items: baseline; margin: 18px 0 10px; }
.title h1 { font-size: 22px; margin: 0; color: #101041; }
.no { color: #42475c; overflow-wrap: anywhere; }
table { width: 100%; border-collapse: collapse; margin: 8px 0; }
th { text-align: left; font-weight: 600; color: #42475c; border-bottom: 1px solid #b7c6ea; padding: 6px 4px; font-size: 11.5px; }
td { padding: 6px 4px; border-bottom: 1px solid #e4edfa; vertical-align: top; }
.r { text-align: right; white-space: nowrap; }
table.tot { margin-left: auto; width: 52%; }
table.tot td { border: 0; padding: 3px 4px; }
table.tot tr.big td { font-size: 17px; font-weight: bold; border-top: 2px solid #030133; padding-top: 7px; }
h2 { font-size: 14px; color: #101041; margin: 18px 0 4px; }
.muted { color: #42475c; }
.box { background: #e4edfa; border-radius: 6px; padding: 10px 12px; margin-top: 14px; }
.stamp { word-break: break-all; font-size: 11px; }
footer { margin-top: 22px; padding-top: 10px; border-top: 1px solid #b7c6ea; color: #42475c; font-size: 11px; text-align: center; }
.training { background: #ffcc00; color: #1f1a00; text-align: center; font-weight: bold; padding: 6px; margin-bottom: 10px; }
`;

// A front end that takes files dropped on the main window and tells the user where a download
// went. Each line marked as an expected error must be refused by the compiler.
import { onDownloadFinished, onFilesDropped, readTextFile } from "../zaltor-commands.js";
import type { DownloadOutcome } from "../zaltor.js";

export function acceptDrops(show: (name: string, text: string) => void): void {
  onFilesDropped(async (paths: string[]) => {
    for (const path of paths) show(path, await readTextFile(path));
  });
  // The same through the bridge itself: the payload is the JSON array of the paths.
  window.zaltor.listen("files-dropped", (payload: string) => {
    const paths: string[] = JSON.parse(payload);
    console.log(paths.length);
  });
}

export function reportDownloads(notify: (text: string) => void): void {
  onDownloadFinished((outcome: DownloadOutcome) => {
    switch (outcome.outcome) {
      case "saved":
        notify(`${outcome.name} saved as ${outcome.path}`);
        break;
      case "cancelled":
        notify(`${outcome.name} not saved`);
        break;
      case "failed":
        notify(`${outcome.name} could not be saved: ${outcome.error}`);
        break;
    }
  });
  // @ts-expect-error: a cancelled download has no path
  onDownloadFinished((outcome) => outcome.outcome === "cancelled" && outcome.path);
  // @ts-expect-error: the paths are given as an array
  onFilesDropped((paths: string) => console.log(paths));
}

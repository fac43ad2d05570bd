// Calls a front end makes, checked against the declarations. Each line marked as an expected
// error must be refused by the compiler: the declarations are strict enough to catch a wrong
// command name, a missing or misspelt argument and a misused reply.
import {
  currentEditionInfo,
  listKnownEditions,
  readTextFile,
  resolveAuthorization,
} from "../zaltor-commands.js";

export async function typedCalls(): Promise<void> {
  const text: string = await window.zaltor.invoke("read_text_file", { path: "/tmp/a.txt" });
  const editions = await window.zaltor.invoke("list_known_editions");
  const colours: string[] = editions.map((e) => e.accent_color_hex);
  const granted: boolean = await resolveAuthorization("client-1", true, false);
  const current = await currentEditionInfo();
  const flag: boolean = current.is_current;
  window.zaltor.listen("loading-status", (payload: string) => console.log(payload));
  console.log(text, colours, granted, flag, await readTextFile("/tmp/b"), await listKnownEditions());

  // @ts-expect-error: no such command
  await window.zaltor.invoke("read_file", { path: "/tmp/a.txt" });
  // @ts-expect-error: the argument is "path"
  await window.zaltor.invoke("read_text_file", { file: "/tmp/a.txt" });
  // @ts-expect-error: write_text_file needs its content
  await window.zaltor.invoke("write_text_file", { path: "/tmp/a.txt" });
  // @ts-expect-error: the key is "clientId", in lower camel case
  await window.zaltor.invoke("revoke_api_client", { client_id: "c" });
  // @ts-expect-error: "authorized" is a boolean
  await window.zaltor.invoke("resolve_authorization", { clientId: "c", authorized: "yes", remember: false });
  // @ts-expect-error: the reply of is_dev_mode is a boolean
  const wrong: string = await window.zaltor.invoke("is_dev_mode");
  // @ts-expect-error: the typed function takes the three values in order
  await resolveAuthorization("c", true);
  // @ts-expect-error: a listener receives a text payload
  window.zaltor.listen("loading-status", (payload: number) => payload);
  console.log(wrong);
}
